#include "control/ScopertaControllo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/network/CandidatiDaTXT.hpp"
#include "foundation/network/InterfacceCavo.hpp"
#include "peer/Grafemi.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>

namespace orvanto {
namespace {

constexpr int tentativiMassimi = 3;
constexpr std::chrono::milliseconds passoRiprova{1500};
constexpr std::size_t grafemiNome = 60;
// With "nome=" the item stays within a TXT item's 255 bytes.
constexpr std::size_t byteNome = 250;
constexpr std::size_t byteIstanza = 63;

// Whole clusters only, so that a cut never leaves half a character.
std::string entroByte(std::string testo, std::size_t massimo) {
    while (testo.size() > massimo)
        testo = Grafemi::senzaUltimo(testo);
    return testo;
}

// A name as it may be shown and sent: one line of plain text, trimmed, at
// most 60 characters; empty for bytes that are not UTF-8.
std::string pulito(std::string testo) {
    if (!Testo::utf8Valido(testo))
        return {};
    std::replace_if(testo.begin(), testo.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return Grafemi::primi(Grafemi::senzaSpaziAiBordi(Testo::perMostrare(testo)), grafemiNome);
}

std::optional<BigliettoTXT::Mappa> mappaDi(const std::optional<TxtRecord>& txt) {
    const auto wire = txt ? txt->wire() : std::nullopt;
    if (!wire)
        return std::nullopt;
    return BigliettoTXT::decodifica(*wire);
}

} // namespace

std::shared_ptr<ScopertaControllo> ScopertaControllo::crea(ServiceDirectory& directory, WorkQueue& principale,
                                                           Ambiente ambiente) {
    return std::shared_ptr<ScopertaControllo>(new ScopertaControllo(directory, principale, std::move(ambiente)));
}

ScopertaControllo::ScopertaControllo(ServiceDirectory& directory, WorkQueue& principale, Ambiente ambiente)
    : directory_(directory), principale_(principale), ambiente_(std::move(ambiente)) {
    if (!ambiente_.nomeDelComputer)
        ambiente_.nomeDelComputer = InterfacceCavo::nomeDelMac;
    if (!ambiente_.cablate)
        ambiente_.cablate = [] { return InterfacceCavo::cablate(); };
    if (!ambiente_.primaWiFi)
        ambiente_.primaWiFi = [] { return InterfacceCavo::primaWiFi(); };
    if (!ambiente_.registra)
        ambiente_.registra = [](const std::string& testo) { Log::line("Controllo", testo); };
    interfacceAmmesse = ambiente_.cablate;
}

ScopertaControllo::~ScopertaControllo() = default;

// ---- Announcing

std::vector<Candidato> ScopertaControllo::interfacceDaAnnunciare(bool wifi) const {
    std::vector<Candidato> candidati;
    for (const auto& propria : ambiente_.cablate())
        candidati.push_back({propria.tipo, propria.ip});
    if (wifi)
        if (const auto aria = ambiente_.primaWiFi())
            candidati.push_back({TipoCollegamento::wifi, aria->ip});
    return candidati;
}

std::string ScopertaControllo::nomeScritto() const { return pulito(ambiente_.nomeDelComputer()); }

std::vector<BigliettoTXT::Byte> ScopertaControllo::testoTXT(const std::string& nome, bool wifi) const {
    BigliettoTXT::Mappa mappa;
    scriviCandidati(mappa, interfacceDaAnnunciare(wifi));
    mappa["nome"] = BigliettoTXT::valore(entroByte(pulito(nome), byteNome));
    mappa["ver"] = BigliettoTXT::valore("1");
    return BigliettoTXT::codifica(mappa);
}

bool ScopertaControllo::annuncia(std::uint16_t porta, bool wifi) {
    const auto candidati = interfacceDaAnnunciare(wifi);
    if (candidati.empty())
        return false;
    const auto nome = nomeScritto();
    const auto txt = TxtRecord::fromWire(testoTXT(nome, wifi)).value_or(TxtRecord{});
    const std::weak_ptr<ScopertaControllo> debole = weak_from_this();
    servizio_ = directory_.publish(std::string(tipo), entroByte(nome, byteIstanza), porta, txt,
                                   {.published =
                                        [debole](const std::string&) {
                                            if (const auto io = debole.lock())
                                                io->pubblicato();
                                        },
                                    .failed =
                                        [debole](const ServiceDirectory::Failure& errore) {
                                            if (const auto io = debole.lock())
                                                io->nonPubblicato(errore);
                                        }});
    firmaPubblicata_ = Percorsi::testoCandidati(candidati);
    portaDaAnnunciare_ = porta;
    wifiDaAnnunciare_ = wifi;
    return true;
}

void ScopertaControllo::ritira() {
    servizio_.reset();
    tentativiAnnuncio_ = 0;
    ++serieAnnuncio_;
}

bool ScopertaControllo::firmaCambiata(bool wifi) const {
    return servizio_ && Percorsi::testoCandidati(interfacceDaAnnunciare(wifi)) != firmaPubblicata_;
}

void ScopertaControllo::rinfrescaTXT(bool wifi) {
    if (!servizio_)
        return;
    const auto txt = TxtRecord::fromWire(testoTXT(nomeScritto(), wifi));
    if (!txt || !servizio_->updateTxt(*txt))
        return;
    wifiDaAnnunciare_ = wifi;
    firmaPubblicata_ = Percorsi::testoCandidati(interfacceDaAnnunciare(wifi));
}

void ScopertaControllo::pubblicato() {
    if (tentativiAnnuncio_ < 1)
        return;
    tentativiAnnuncio_ = 0;
    if (suAnnuncio)
        suAnnuncio(true, "");
}

void ScopertaControllo::nonPubblicato(const ServiceDirectory::Failure& errore) {
    ++tentativiAnnuncio_;
    if (tentativiAnnuncio_ > tentativiMassimi) {
        // Told once: the refresh's further tries fail quietly until one succeeds.
        if (tentativiAnnuncio_ == tentativiMassimi + 1 && suAnnuncio)
            suAnnuncio(false, L10n::format("pcl.riesco.annunciarmi.rete", {errore.code}));
        return;
    }
    if (suAnnuncio)
        suAnnuncio(false, "");
    principale_.asyncAfter(passoRiprova * tentativiAnnuncio_, [debole = weak_from_this(), serie = serieAnnuncio_] {
        const auto io = debole.lock();
        if (!io || io->serieAnnuncio_ != serie || !io->servizio_)
            return;
        io->servizio_.reset();
        io->annuncia(io->portaDaAnnunciare_, io->wifiDaAnnunciare_);
    });
}

// ---- Browsing and resolving

void ScopertaControllo::cerca() {
    const std::weak_ptr<ScopertaControllo> debole = weak_from_this();
    esploratore_ = directory_.browse(
        std::string(tipo), {.found =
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
                                [debole](const ServiceDirectory::Failure& errore) {
                                    if (const auto io = debole.lock())
                                        io->ambiente_.registra("Ricerca dei computer non riuscita: " +
                                                               Testo::senzaControlli(errore.message));
                                }});
}

std::size_t ScopertaControllo::pariTenuti() const {
    std::set<std::string> nomi;
    for (const auto* tabella : {&inRisoluzione_, &sorvegliati_})
        for (const auto& [nome, _] : *tabella)
            nomi.insert(nome);
    for (const auto& [nome, _] : visti_)
        nomi.insert(nome);
    for (const auto& voce : daRisolvere_)
        nomi.insert(voce.nome);
    return nomi.size();
}

void ScopertaControllo::scarta(Serie& serie, const std::string& riga) {
    ++serie.contati;
    if (!serie.inCorso)
        ambiente_.registra(riga);
    serie.inCorso = true;
}

void ScopertaControllo::trovato(const ServiceDirectory::FoundService& servizio) {
    const auto& nome = servizio.name;
    if (inRisoluzione_.count(nome) || inCoda(nome, false))
        return;
    const bool nuovo = !visti_.count(nome) && !sorvegliati_.count(nome);
    if (nuovo && pariTenuti() >= pariMassimi) {
        scarta(rifiutiPari_, "Troppi computer annunciati: ignoro quelli oltre " + std::to_string(pariMassimi));
        return;
    }
    // The series ends once a newcomer finds room again.
    if (nuovo)
        rifiutiPari_.inCorso = false;
    accoda({nome, false});
}

bool ScopertaControllo::inCoda(const std::string& nome, bool rilettura) const {
    return std::any_of(daRisolvere_.begin(), daRisolvere_.end(),
                       [&](const DaRisolvere& v) { return v.nome == nome && v.rilettura == rilettura; });
}

// Resolutions beyond the bound wait their turn rather than being dropped:
// a computer found while the table is busy would otherwise stay unseen.
void ScopertaControllo::accoda(DaRisolvere voce) {
    daRisolvere_.push_back(std::move(voce));
    avviaRisoluzioni();
}

void ScopertaControllo::avviaRisoluzioni() {
    while (!daRisolvere_.empty() && risoluzioniInCorso() < risoluzioniMassime) {
        const DaRisolvere voce = daRisolvere_.front();
        daRisolvere_.pop_front();
        const std::uint64_t numero = ++ultimaRisoluzione_;
        const std::weak_ptr<ScopertaControllo> debole = weak_from_this();
        const std::string nome = voce.nome;
        auto handle = directory_.resolve({nome, std::string(tipo), "local"}, attesaRisoluzione,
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

void ScopertaControllo::risolto(std::uint64_t numero, const ServiceDirectory::ResolvedService& risolto) {
    const std::string nome = risolto.service.name;
    Risoluzione risoluzione;
    if (auto voce = inRisoluzione_.find(nome); voce != inRisoluzione_.end() && voce->second.numero == numero) {
        risoluzione = std::move(voce->second);
        inRisoluzione_.erase(voce);
    } else if (auto rilettura = riletture_.find(nome);
               rilettura != riletture_.end() && rilettura->second.numero == numero) {
        risoluzione = std::move(rilettura->second);
        riletture_.erase(rilettura);
        if (!visti_.count(nome))
            return avviaRisoluzioni();
    } else {
        return;
    }
    avviaRisoluzioni();

    const auto mappa = mappaDi(risolto.txt);
    if (!mappa || Percorsi::eMio(*mappa))
        return senzaCorsa(nome);
    auto candidati = candidatiDaTXT(*mappa, interfacceAmmesse ? interfacceAmmesse() : std::vector<InterfacciaCavo>{})
                         .candidati;
    if (candidati.empty() || risolto.port < 1)
        return senzaCorsa(nome);

    std::optional<MacDaComandare> prima;
    if (const auto vecchio = visti_.find(nome); vecchio != visti_.end())
        prima = vecchio->second;
    const MacDaComandare mac{nomeLetto(*mappa, nome), nome, risolto.port, std::move(candidati),
                             prima ? prima->percorso : std::nullopt};
    visti_[nome] = mac;
    if (sorvegliaTXT)
        sorvegliati_[nome] = std::move(risoluzione);

    const bool uguale = prima && prima->percorso && prima->porta == mac.porta &&
                        prima->candidati == mac.candidati && prima->nome == mac.nome;
    if (!uguale || attese_.count(nome))
        corri(nome, false);
}

// Every answer a waiting check gets comes from a race.
void ScopertaControllo::senzaCorsa(const std::string& nome) {
    if (attese_.count(nome))
        corri(nome, false);
}

void ScopertaControllo::nonRisolto(std::uint64_t numero, const std::string& nome) {
    if (auto voce = inRisoluzione_.find(nome); voce != inRisoluzione_.end() && voce->second.numero == numero)
        inRisoluzione_.erase(voce);
    else if (auto rilettura = riletture_.find(nome); rilettura != riletture_.end() && rilettura->second.numero == numero)
        riletture_.erase(rilettura);
    else
        return;
    avviaRisoluzioni();

    if (const auto visto = visti_.find(nome); visto != visti_.end() && visto->second.percorso)
        return corri(nome, false);
    visti_.erase(nome);
    // The monitor of a forgotten computer would only hold a place in the bound.
    sorvegliati_.erase(nome);
    if (annunciati_.erase(nome) && suPerso)
        suPerso(nome);
    rispondiAttese(nome);
}

void ScopertaControllo::txtAggiornato(const std::string& nome, const std::optional<TxtRecord>& txt) {
    const auto visto = visti_.find(nome);
    const auto mappa = mappaDi(txt);
    if (visto == visti_.end() || !mappa)
        return;
    auto candidati = candidatiDaTXT(*mappa, interfacceAmmesse ? interfacceAmmesse() : std::vector<InterfacciaCavo>{})
                         .candidati;
    if (candidati.empty() || candidati == visto->second.candidati)
        return;
    visto->second.candidati = std::move(candidati);
    corri(nome, false);
}

void ScopertaControllo::rimosso(const ServiceDirectory::FoundService& servizio) {
    const std::string nome = servizio.name;
    sorvegliati_.erase(nome);
    std::erase_if(daRisolvere_, [&](const DaRisolvere& v) { return v.nome == nome && !v.rilettura; });
    generazione_.erase(nome);
    daRifare_.erase(nome);
    visti_.erase(nome);
    strade_.erase(nome);
    if (annunciati_.erase(nome) && suPerso)
        suPerso(nome);
    rispondiAttese(nome);
}

std::string ScopertaControllo::nomeLetto(const BigliettoTXT::Mappa& record, const std::string& servizio) {
    if (const auto voce = record.find("nome"); voce != record.end())
        if (auto nome = pulito(std::string(voce->second.begin(), voce->second.end())); !nome.empty())
            return nome;
    if (auto nome = pulito(servizio); !nome.empty())
        return nome;
    return Testo::senzaControlli(servizio);
}

// ---- Races

void ScopertaControllo::corri(const std::string& nome, bool lunga) {
    const auto visto = visti_.find(nome);
    if (visto == visti_.end())
        return;
    if (pausa() || inProva_.count(nome)) {
        daRifare_.insert(nome);
        return;
    }
    inProva_.insert(nome);
    const MacDaComandare& mac = visto->second;
    Corsa corsa{nome, ++generazione_[nome], lunga, false, mac,
                interfacceAmmesse ? interfacceAmmesse() : std::vector<InterfacciaCavo>{}};
    std::optional<Percorso> inUso = mac.percorso;
    if (!inUso)
        if (const auto strada = strade_.find(nome); strada != strade_.end())
            inUso = strada->second;
    if (const auto& p = mac.percorso)
        corsa.valida = std::any_of(corsa.proprie.begin(), corsa.proprie.end(),
                                   [&](const InterfacciaCavo& i) { return i.ip == p->sorgente; }) &&
                       std::any_of(mac.candidati.begin(), mac.candidati.end(),
                                   [&](const Candidato& c) { return c.ip == p->ip; });
    const std::int32_t attesaMs = lunga ? Percorsi::attesaLungaMs : Percorsi::attesaBreveMs;
    auto consegna = [debole = weak_from_this(), &principale = principale_, corsa](std::optional<Percorso> esito) {
        principale.async([debole, corsa, esito] {
            if (const auto io = debole.lock())
                io->esitoCorsa(corsa, esito);
        });
    };
    const bool partita = GlobalQueue::async("Orvanto.corsaControllo",
                                            [consegna, candidati = mac.candidati, porta = mac.porta,
                                             proprie = corsa.proprie, inUso, attesaMs, sonda = ambiente_.sonda] {
                                                consegna(Percorsi::corsa(candidati, porta, proprie, inUso,
                                                                         attesaMs, sonda));
                                            });
    if (!partita)
        consegna(std::nullopt);
}

void ScopertaControllo::esitoCorsa(const Corsa& corsa, const std::optional<Percorso>& esito) {
    const std::string& n = corsa.nome;
    inProva_.erase(n);
    bool accettato = false;
    if (const auto g = generazione_.find(n); g != generazione_.end() && g->second == corsa.generazione) {
        const auto& vecchia = corsa.prima.percorso;
        if (corsa.valida && !corsa.lunga && vecchia && Percorsi::conviene(esito, *vecchia) && annunciati_.count(n)) {
            // An announced route is dropped or downgraded only by a long race.
            if (!pausa() && daRifare_.erase(n))
                corri(n, false);
            else if (!daRifare_.count(n))
                riprovaCorsa(n, corsa.generazione);
            return;
        }
        accettato = true;
        if (const auto visto = visti_.find(n); visto != visti_.end()) {
            visto->second.percorso = esito;
            if (esito)
                strade_[n] = *esito;
            else
                strade_.erase(n);
            const auto& mac = visto->second;
            if (esito) {
                const auto annunciato = annunciati_.find(n);
                // New addresses count too: the engine's list must dial the record as it stands.
                if (annunciato == annunciati_.end() || annunciato->second.percorso != esito ||
                    annunciato->second.porta != mac.porta || annunciato->second.nome != mac.nome ||
                    annunciato->second.candidati != mac.candidati) {
                    annunciati_[n] = mac;
                    if (suTrovato)
                        suTrovato(mac);
                }
            } else if (annunciati_.erase(n) && suPerso) {
                suPerso(n);
            }
        }
    }
    if (!pausa() && daRifare_.erase(n))
        corri(n, false);
    else if (accettato && !daRifare_.count(n))
        rispondiAttese(n);
    if (accettato && Percorsi::daRiprovare(esito, corsa.prima.candidati, corsa.proprie))
        rileggi(n, false);
}

void ScopertaControllo::riprovaCorsa(const std::string& nome, int generazione) {
    principale_.asyncAfter(
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(Percorsi::ritardoRiprova)),
        [debole = weak_from_this(), nome, generazione] {
            const auto io = debole.lock();
            if (!io || !io->visti_.count(nome))
                return;
            if (const auto g = io->generazione_.find(nome); g != io->generazione_.end() && g->second == generazione)
                io->corri(nome, true);
        });
}

void ScopertaControllo::rispondiAttese(const std::string& nome) {
    const auto voce = attese_.find(nome);
    if (voce == attese_.end())
        return;
    const auto lista = std::move(voce->second);
    attese_.erase(voce);
    std::optional<MacDaComandare> mac;
    if (const auto visto = visti_.find(nome); visto != visti_.end() && visto->second.percorso)
        mac = visto->second;
    for (const auto& attesa : lista)
        attesa(mac);
}

void ScopertaControllo::verifica(const std::string& servizio, bool rileggiPrima, Attesa attesa) {
    if (!visti_.count(servizio)) {
        if (attesa)
            attesa(std::nullopt);
        return;
    }
    if (attesa) {
        auto& lista = attese_[servizio];
        if (lista.size() >= atteseMassime) {
            scarta(rifiutiAttese_, "Troppe verifiche in attesa per " + Testo::senzaControlli(servizio));
            attesa(std::nullopt);
        } else {
            rifiutiAttese_.inCorso = false;
            lista.push_back(std::move(attesa));
        }
    }
    if (!rileggiPrima || !esploratore_ || inRisoluzione_.count(servizio))
        return corri(servizio, false);
    // Its resolution starts the race the check waits for.
    if (!inCoda(servizio, false))
        accoda({servizio, false});
}

// ---- Re-reads, restarts

void ScopertaControllo::rileggi(const std::string& nome, bool forzato) {
    if (!esploratore_ || !visti_.count(nome) || pausa())
        return;
    const auto adesso = principale_.clock().now();
    if (const auto ultima = rilettoIl_.find(nome);
        !forzato && ultima != rilettoIl_.end() && adesso - ultima->second < intervalloRiletture)
        return;
    rilettoIl_[nome] = adesso;
    ++rilettureFatte_[nome];
    riletture_.erase(nome);
    std::erase_if(daRisolvere_, [&](const DaRisolvere& v) { return v.nome == nome && v.rilettura; });
    accoda({nome, true});
}

std::vector<std::string> ScopertaControllo::nomiVisti() const {
    std::vector<std::string> nomi;
    for (const auto& [nome, _] : visti_)
        nomi.push_back(nome);
    return nomi;
}

void ScopertaControllo::rileggiTutti() {
    for (const auto& nome : nomiVisti())
        rileggi(nome, true);
}

void ScopertaControllo::rifaiStrade() {
    for (const auto& nome : nomiVisti())
        corri(nome, false);
}

int ScopertaControllo::dopoCambioCavo() {
    const int serie = ++serieCavo_;
    for (const auto ritardo : ritardiDopoCavo)
        principale_.asyncAfter(ritardo, [debole = weak_from_this(), serie] {
            if (const auto io = debole.lock(); io && io->serieCavo_ == serie)
                io->rileggiTutti();
        });
    return static_cast<int>(ritardiDopoCavo.size());
}

void ScopertaControllo::ferma() {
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
    attese_.clear();
}

void ScopertaControllo::ricomincia() {
    ferma();
    cerca();
}

void ScopertaControllo::riavviaRicerca() {
    esploratore_.reset();
    inRisoluzione_.clear();
    std::erase_if(daRisolvere_, [](const DaRisolvere& v) { return !v.rilettura; });
    if (tentativiAnnuncio_ > tentativiMassimi) {
        servizio_.reset();
        annuncia(portaDaAnnunciare_, wifiDaAnnunciare_);
    }
    cerca();
    avviaRisoluzioni();
}

std::vector<MacDaComandare> ScopertaControllo::visti() const {
    std::vector<MacDaComandare> elenco;
    for (const auto& [_, mac] : visti_)
        elenco.push_back(mac);
    return elenco;
}

int ScopertaControllo::rilettureFatte(const std::string& servizio) const {
    const auto voce = rilettureFatte_.find(servizio);
    return voce == rilettureFatte_.end() ? 0 : voce->second;
}

} // namespace orvanto
