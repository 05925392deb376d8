// The browsing half: other screens found, read from their records, and
// handed on only once a route check reached their listener.
#include "screen/ScopertaSchermo.hpp"

#include "foundation/Testo.hpp"
#include "foundation/network/CandidatiDaTXT.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <array>

namespace orvanto {
namespace {

constexpr std::string_view tag = "Orvanto";
constexpr std::array<std::chrono::seconds, 5> ritardiSerieCavo{std::chrono::seconds(0), std::chrono::seconds(4),
                                                                std::chrono::seconds(10), std::chrono::seconds(20),
                                                                std::chrono::seconds(35)};

} // namespace

void ScopertaSchermo::cerca() {
    scartiDetti_ = false;
    const std::weak_ptr<ScopertaSchermo> debole = weak_from_this();
    esploratore_ = directory_.browse(std::string(tipoServizio),
                                     {.found =
                                          [debole](const ServiceDirectory::FoundService& servizio) {
                                              if (const auto io = debole.lock())
                                                  io->trovato(servizio);
                                          },
                                      .removed =
                                          [debole](const ServiceDirectory::FoundService& servizio) {
                                              if (const auto io = debole.lock())
                                                  io->rimosso(servizio);
                                          },
                                      .failed =
                                          [](const ServiceDirectory::Failure& errore) {
                                              Log::line(tag, "Ricerca degli schermi non riuscita: " +
                                                                 Testo::senzaControlli(errore.message));
                                          }});
}

std::size_t ScopertaSchermo::serviziTenuti() const {
    std::set<std::string> nomi;
    for (const auto& [nome, _] : visti_)
        nomi.insert(nome);
    for (const auto& [nome, _] : inRisoluzione_)
        nomi.insert(nome);
    for (const auto& voce : daRisolvere_)
        nomi.insert(voce.nome);
    return nomi.size();
}

void ScopertaSchermo::trovato(const ServiceDirectory::FoundService& servizio) {
    const auto& nome = servizio.name;
    const bool inAttesa = std::any_of(daRisolvere_.begin(), daRisolvere_.end(),
                                      [&](const DaRisolvere& v) { return v.nome == nome && !v.rilettura; });
    if (inAttesa || inRisoluzione_.count(nome))
        return;
    if (!visti_.count(nome) && serviziTenuti() >= serviziMassimi) {
        ++scartati_;
        if (!scartiDetti_)
            Log::line(tag, "Troppi schermi annunciati: ignoro quelli oltre " + std::to_string(serviziMassimi));
        scartiDetti_ = true;
        return;
    }
    accoda({nome, false});
}

void ScopertaSchermo::accoda(DaRisolvere voce) {
    daRisolvere_.push_back(std::move(voce));
    avviaRisoluzioni();
}

void ScopertaSchermo::avviaRisoluzioni() {
    while (!daRisolvere_.empty() && risoluzioniInCorso() < risoluzioniMassime) {
        const DaRisolvere voce = daRisolvere_.front();
        daRisolvere_.pop_front();
        const std::uint64_t numero = ++ultimaRisoluzione_;
        const std::weak_ptr<ScopertaSchermo> debole = weak_from_this();
        const std::string nome = voce.nome;
        auto handle = directory_.resolve(
            {nome, std::string(tipoServizio), "local"}, attesaRisoluzione,
            {.resolved =
                 [debole, numero](const ServiceDirectory::ResolvedService& risolto) {
                     if (const auto io = debole.lock())
                         io->risolto(numero, risolto);
                 },
             .txtUpdated =
                 [debole, nome](const std::optional<TxtRecord>& txt) {
                     if (const auto io = debole.lock())
                         io->txtAggiornato(nome, txt);
                 },
             .failed =
                 [debole, numero, nome](const ServiceDirectory::Failure&) {
                     if (const auto io = debole.lock())
                         io->nonRisolto(numero, nome);
                 }});
        (voce.rilettura ? riletture_ : inRisoluzione_)[nome] = {numero, std::move(handle)};
    }
}

std::optional<BigliettoTXT::Mappa> ScopertaSchermo::mappaDi(const std::optional<TxtRecord>& txt) {
    const auto wire = txt ? txt->wire() : std::nullopt;
    if (!wire)
        return std::nullopt;
    return BigliettoTXT::decodifica(*wire);
}

std::optional<std::vector<Candidato>> ScopertaSchermo::leggiCandidati(const std::string& nome,
                                                                      const BigliettoTXT::Mappa& mappa) {
    if (Percorsi::eMio(mappa))
        return std::nullopt;
    auto letti = candidatiDaTXT(mappa);
    if (!letti.scartati.empty() && indirizziScartatiDetti_.insert(nome).second) {
        std::string elenco;
        for (const auto& ip : letti.scartati)
            elenco += (elenco.empty() ? "" : ", ") + Testo::senzaControlli(ip);
        Log::line(tag, "Indirizzi fuori dalla rete locale ignorati per " + Testo::senzaControlli(nome) + ": " + elenco);
    }
    if (letti.candidati.empty())
        return std::nullopt;
    return std::move(letti.candidati);
}

void ScopertaSchermo::risolto(std::uint64_t numero, const ServiceDirectory::ResolvedService& risolto) {
    const std::string nome = risolto.service.name;
    Risoluzione risoluzione;
    if (auto voce = inRisoluzione_.find(nome); voce != inRisoluzione_.end() && voce->second.numero == numero) {
        risoluzione = std::move(voce->second);
        inRisoluzione_.erase(voce);
    } else if (auto rilettura = riletture_.find(nome);
               rilettura != riletture_.end() && rilettura->second.numero == numero) {
        risoluzione = std::move(rilettura->second);
        riletture_.erase(rilettura);
        if (!visti_.count(nome)) {
            avviaRisoluzioni();
            return;
        }
    } else {
        return;
    }
    avviaRisoluzioni();

    const auto mappa = mappaDi(risolto.txt);
    const auto candidati = mappa ? leggiCandidati(nome, *mappa) : std::nullopt;
    if (candidati && risolto.port >= 1) {
        std::optional<DispositivoSchermo> prima;
        if (auto vecchio = visti_.find(nome); vecchio != visti_.end())
            prima = vecchio->second;
        auto schermo = DispositivoSchermo::dalRecord(*mappa, nome, risolto.port, *candidati);
        schermo.percorso = prima ? prima->percorso : std::nullopt;
        visti_[nome] = schermo;
        sorvegliati_[nome] = std::move(risoluzione);

        if (!prima || !prima->percorso) {
            verifica(nome, false);
            return;
        }
        if (prima->porta == schermo.porta && prima->candidati == schermo.candidati &&
            prima->nome == schermo.nome) {
            if (attese_.count(nome)) {
                verifica(nome, false);
                return;
            }
            if (!schermo.stessaForma(*prima))
                riannuncia(nome);
        } else {
            verifica(nome, false);
            return;
        }
    }
    // Every answer a completion waits for comes from a route check.
    if (attese_.count(nome))
        verifica(nome, false);
}

void ScopertaSchermo::nonRisolto(std::uint64_t numero, const std::string& nome) {
    if (auto voce = inRisoluzione_.find(nome); voce != inRisoluzione_.end() && voce->second.numero == numero)
        inRisoluzione_.erase(voce);
    else if (auto rilettura = riletture_.find(nome); rilettura != riletture_.end() && rilettura->second.numero == numero)
        riletture_.erase(rilettura);
    else
        return;
    avviaRisoluzioni();

    if (auto visto = visti_.find(nome); visto != visti_.end() && visto->second.percorso) {
        verifica(nome, false);
        return;
    }
    visti_.erase(nome);
    sorvegliati_.erase(nome);
    if (annunciati_.erase(nome) && suPerso)
        suPerso(nome);
    concludiAttese(nome);
}

void ScopertaSchermo::txtAggiornato(const std::string& nome, const std::optional<TxtRecord>& txt) {
    auto visto = visti_.find(nome);
    const auto mappa = mappaDi(txt);
    if (visto == visti_.end() || !mappa)
        return;
    const auto candidati = leggiCandidati(nome, *mappa);
    if (!candidati)
        return;
    const auto nuovo = DispositivoSchermo::dalRecord(*mappa, nome, visto->second.porta, *candidati);
    auto& schermo = visto->second;
    if (*candidati == schermo.candidati) {
        if (nuovo.stessaForma(schermo))
            return;
        schermo.pannello = nuovo.pannello;
        schermo.scelteGrandezza = nuovo.scelteGrandezza;
        riannuncia(nome);
        return;
    }
    schermo.candidati = *candidati;
    schermo.pannello = nuovo.pannello;
    schermo.scelteGrandezza = nuovo.scelteGrandezza;
    verifica(nome, false);
}

void ScopertaSchermo::rimosso(const ServiceDirectory::FoundService& servizio) {
    const std::string nome = servizio.name;
    sorvegliati_.erase(nome);
    std::erase_if(daRisolvere_, [&](const DaRisolvere& v) { return v.nome == nome && !v.rilettura; });
    generazione_.erase(nome);
    daRifare_.erase(nome);
    visti_.erase(nome);
    strade_.erase(nome);
    indirizziScartatiDetti_.erase(nome);
    if (annunciati_.erase(nome) && suPerso)
        suPerso(nome);
    concludiAttese(nome);
}

void ScopertaSchermo::verifica(const std::string& nome, bool lunga) {
    const auto visto = visti_.find(nome);
    if (visto == visti_.end())
        return;
    if (pausa(nome) || inProva_.count(nome)) {
        daRifare_.insert(nome);
        return;
    }
    inProva_.insert(nome);
    const DispositivoSchermo& d = visto->second;
    Corsa corsa{nome, ++generazione_[nome], lunga, false, d,
                interfacceAmmesse ? interfacceAmmesse() : std::vector<InterfacciaCavo>{}};
    std::optional<Percorso> attuale = d.percorso;
    if (!attuale)
        if (auto strada = strade_.find(nome); strada != strade_.end())
            attuale = strada->second;
    if (d.percorso) {
        const auto& p = *d.percorso;
        corsa.valida = std::any_of(corsa.proprie.begin(), corsa.proprie.end(),
                                   [&](const InterfacciaCavo& i) { return i.ip == p.sorgente; }) &&
                       std::any_of(d.candidati.begin(), d.candidati.end(),
                                   [&](const Candidato& c) { return c.ip == p.ip; });
    }
    const std::int32_t attesaMs = lunga ? Percorsi::attesaLungaMs : Percorsi::attesaBreveMs;
    auto consegna = [debole = weak_from_this(), &principale = principale_, corsa](std::optional<Percorso> esito) {
        principale.async([debole, corsa, esito] {
            if (const auto io = debole.lock())
                io->esitoCorsa(corsa, esito);
        });
    };
    const bool partita = GlobalQueue::async(
        "Orvanto.corsaSchermo", [consegna, candidati = d.candidati, porta = d.porta, proprie = corsa.proprie, attuale,
                                 attesaMs, sonda = ambiente_.sonda] {
            consegna(Percorsi::corsa(candidati, porta, proprie, attuale, attesaMs, sonda));
        });
    if (!partita)
        consegna(std::nullopt);
}

void ScopertaSchermo::esitoCorsa(const Corsa& corsa, const std::optional<Percorso>& esito) {
    const std::string& n = corsa.nome;
    inProva_.erase(n);
    bool applicato = false;
    const auto generazione = generazione_.find(n);
    if (generazione != generazione_.end() && generazione->second == corsa.generazione) {
        const auto& vecchia = corsa.prima.percorso;
        if (corsa.valida && !corsa.lunga && vecchia && Percorsi::conviene(esito, *vecchia) && annunciati_.count(n)) {
            if (!pausa(n) && daRifare_.erase(n))
                verifica(n, false);
            else if (!daRifare_.count(n))
                riprovaLunga(n, corsa.generazione);
            return;
        }
        applicato = true;
        if (auto visto = visti_.find(n); visto != visti_.end()) {
            visto->second.percorso = esito;
            if (esito)
                strade_[n] = *esito;
            else
                strade_.erase(n);
            if (esito) {
                const auto annunciato = annunciati_.find(n);
                const auto& d = visto->second;
                const bool uguale = annunciato != annunciati_.end() && annunciato->second.percorso == esito &&
                                    annunciato->second.porta == d.porta && annunciato->second.nome == d.nome &&
                                    annunciato->second.stessaForma(d);
                if (!uguale) {
                    annunciati_[n] = d;
                    if (suTrovato)
                        suTrovato(d);
                }
            } else if (annunciati_.erase(n) && suPerso) {
                suPerso(n);
            }
        }
    }
    if (pausa(n) || !daRifare_.count(n)) {
        if (!applicato)
            return;
        if (!daRifare_.count(n))
            concludiAttese(n);
    } else {
        daRifare_.erase(n);
        verifica(n, false);
        if (!applicato)
            return;
    }
    if (Percorsi::daRiprovare(esito, corsa.prima.candidati, corsa.proprie))
        rileggi(n, false);
}

void ScopertaSchermo::riprovaLunga(const std::string& nome, int generazione) {
    principale_.asyncAfter(std::chrono::duration_cast<Clock::Duration>(
                               std::chrono::duration<double>(Percorsi::ritardoRiprova)),
                           [debole = weak_from_this(), nome, generazione] {
                               const auto io = debole.lock();
                               if (!io || !io->visti_.count(nome))
                                   return;
                               const auto g = io->generazione_.find(nome);
                               if (g != io->generazione_.end() && g->second == generazione)
                                   io->verifica(nome, true);
                           });
}

void ScopertaSchermo::verificaOra(const std::string& servizio, bool risolviPrima, Completamento completamento) {
    if (!visti_.count(servizio)) {
        if (completamento)
            completamento(std::nullopt);
        return;
    }
    if (completamento) {
        auto& lista = attese_[servizio];
        if (lista.size() >= atteseMassime)
            completamento(std::nullopt);
        else
            lista.push_back(std::move(completamento));
    }
    if (!risolviPrima || !esploratore_) {
        verifica(servizio, false);
        return;
    }
    if (inRisoluzione_.count(servizio)) {
        verifica(servizio, false);
        return;
    }
    const bool inCoda = std::any_of(daRisolvere_.begin(), daRisolvere_.end(),
                                    [&](const DaRisolvere& v) { return v.nome == servizio && !v.rilettura; });
    if (!inCoda)
        accoda({servizio, false});
}

void ScopertaSchermo::concludiAttese(const std::string& nome) {
    const auto voce = attese_.find(nome);
    if (voce == attese_.end())
        return;
    const auto lista = std::move(voce->second);
    attese_.erase(voce);
    std::optional<DispositivoSchermo> schermo;
    if (auto visto = visti_.find(nome); visto != visti_.end() && visto->second.percorso)
        schermo = visto->second;
    for (const auto& completamento : lista)
        completamento(schermo);
}

void ScopertaSchermo::riannuncia(const std::string& nome) {
    const auto visto = visti_.find(nome);
    if (visto == visti_.end() || !annunciati_.count(nome))
        return;
    annunciati_[nome] = visto->second;
    if (suTrovato)
        suTrovato(visto->second);
}

void ScopertaSchermo::rileggi(const std::string& nome, bool forzato) {
    if (!esploratore_ || !visti_.count(nome))
        return;
    const auto adesso = principale_.clock().now();
    if (const auto ultima = rilettoIl_.find(nome);
        !forzato && ultima != rilettoIl_.end() && adesso - ultima->second < intervalloRiletture)
        return;
    rilettoIl_[nome] = adesso;
    riletture_.erase(nome);
    std::erase_if(daRisolvere_, [&](const DaRisolvere& v) { return v.nome == nome && v.rilettura; });
    accoda({nome, true});
}

std::vector<std::string> ScopertaSchermo::nomiVisti() const {
    std::vector<std::string> nomi;
    for (const auto& [nome, _] : visti_)
        nomi.push_back(nome);
    return nomi;
}

void ScopertaSchermo::rileggiTutti() {
    for (const auto& nome : nomiVisti())
        rileggi(nome, true);
}

void ScopertaSchermo::avviaSerieCavo() {
    const int serie = ++serieCavo_;
    for (const auto ritardo : ritardiSerieCavo)
        principale_.asyncAfter(ritardo, [debole = weak_from_this(), serie] {
            if (const auto io = debole.lock(); io && io->serieCavo_ == serie)
                io->rileggiTutti();
        });
}

void ScopertaSchermo::verificaTutti() {
    for (const auto& nome : nomiVisti())
        verifica(nome, false);
}

std::vector<DispositivoSchermo> ScopertaSchermo::dispositivi() const {
    std::vector<DispositivoSchermo> conStrada;
    for (const auto& [_, schermo] : visti_)
        if (schermo.percorso)
            conStrada.push_back(schermo);
    return conStrada;
}

void ScopertaSchermo::fermaRicerca() {
    esploratore_.reset();
    inRisoluzione_.clear();
    riletture_.clear();
    daRisolvere_.clear();
    ++serieCavo_;
    sorvegliati_.clear();
    generazione_.clear();
    daRifare_.clear();
    visti_.clear();
    annunciati_.clear();
    // A retry or a return waits on these: each gets its answer, none.
    if (!attese_.empty()) {
        std::vector<Completamento> lista;
        for (auto& [_, attese] : attese_)
            for (auto& completamento : attese)
                lista.push_back(std::move(completamento));
        attese_.clear();
        principale_.async([lista = std::move(lista)] {
            for (const auto& completamento : lista)
                completamento(std::nullopt);
        });
    }
}

void ScopertaSchermo::ricomincia() {
    fermaRicerca();
    cerca();
}

void ScopertaSchermo::riapriRicerca() {
    esploratore_.reset();
    inRisoluzione_.clear();
    std::erase_if(daRisolvere_, [](const DaRisolvere& v) { return !v.rilettura; });
    cerca();
    avviaRisoluzioni();
}

} // namespace orvanto
