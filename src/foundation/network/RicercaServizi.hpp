#pragma once

#include "foundation/Testo.hpp"
#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/Candidato.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "foundation/network/Percorso.hpp"
#include "platform/discovery/ServiceDirectory.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanto {

// Finds the peers that announce one service type, reads each from its
// record, and hands it on only once a route race reached its listener; a
// handed peer keeps its route until a long race drops it. Voce is the
// peer's record: it has nome, porta, candidati and percorso. Lives on the
// main queue; only the races run on the global queue, with copies.
template <class Voce>
class RicercaServizi {
public:
    using Attesa = std::function<void(const std::optional<Voce>&)>;

    static constexpr std::chrono::seconds intervalloRiletture{25};
    static constexpr std::chrono::milliseconds attesaRisoluzione{5000};
    static constexpr std::array<std::chrono::seconds, 5> ritardiSerieCavo{
        std::chrono::seconds(0), std::chrono::seconds(4), std::chrono::seconds(10), std::chrono::seconds(20),
        std::chrono::seconds(35)};
    // Bounds on what other machines' announcements can make us hold.
    static constexpr std::size_t serviziMassimi = 64;
    static constexpr std::size_t risoluzioniMassime = 16;
    static constexpr std::size_t atteseMassime = 8;

    // What one kind of peer makes different. Every hook is needed but
    // `rinnova` and `dimenticato`.
    struct Regole {
        std::string tipo;
        const char* nomeCorsa = "Orvanto.corsa";
        // The peer a record describes; none for this process's own record or
        // one without a usable address.
        std::function<std::optional<Voce>(const std::string& nome, const BigliettoTXT::Mappa& record, int porta)>
            leggi;
        // Beyond route, port and name: whether the engine would see no change.
        std::function<bool(const Voce& prima, const Voce& ora)> stessaForma;
        // Takes from a refreshed record what it may change besides the addresses.
        std::function<void(Voce& visto, const Voce& nuovo)> rinnova;
        // A service removed from the network.
        std::function<void(const std::string& nome)> dimenticato;
        std::function<bool(const std::string& nome)> inPausa;
        std::function<std::vector<InterfacciaCavo>()> interfacceAmmesse;
        std::function<void(const Voce&)> suTrovato;
        std::function<void(const std::string& nome)> suPerso;
        std::function<void(const std::string& riga)> registra;
        // The browse cannot run (its failure), or runs again (none); may be empty.
        std::function<void(const std::optional<ServiceDirectory::Failure>&)> suFuoriUso;
        std::string rigaRicercaFallita;
        std::string rigaTroppi;
        // Empty: a refused waiting check is not told.
        std::string rigaTroppeAttese;
        // Refusals told once per browse, else once per unbroken series.
        bool scartiDettiPerRicerca = false;
        bool rileggeInPausa = true;
        // Stopping answers the waiting checks with none, else drops them.
        bool fermaRisponde = false;
        // Stopping keeps the seen and handed peers, so that races in flight
        // end as stale and a peer found again keeps its route.
        bool fermaTieneVisti = false;
        // A failed resolution forgets a peer without a route and races one
        // with a route; else it only ends that resolution.
        bool risoluzioneFallitaDimentica = true;
    };

    RicercaServizi(ServiceDirectory& directory, WorkQueue& principale, Percorsi::Sonda sonda, Regole regole)
        : directory_(directory), principale_(principale), sonda_(std::move(sonda)), regole_(std::move(regole)) {}
    RicercaServizi(const RicercaServizi&) = delete;
    RicercaServizi& operator=(const RicercaServizi&) = delete;

    // Closures hold the owner weakly through this: the owner's lifetime is ours.
    void lega(const std::shared_ptr<void>& proprietario) { se_ = std::shared_ptr<RicercaServizi>(proprietario, this); }

    void cerca() {
        if (regole_.scartiDettiPerRicerca)
            rifiutiServizi_.inCorso = false;
        const auto debole = se_;
        esploratore_ = directory_.browse(
            regole_.tipo, {.found =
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
                                       io->fuoriUso(errore);
                               },
                           .offline =
                               [debole](const std::optional<ServiceDirectory::Failure>& perche) {
                                   if (const auto io = debole.lock())
                                       io->fuoriUso(perche);
                               }});
    }

    // Forgets what was seen; routes and re-read times stay.
    void ferma() {
        esploratore_.reset();
        inRisoluzione_.clear();
        riletture_.clear();
        daRisolvere_.clear();
        ++serieCavo_;
        sorvegliati_.clear();
        generazione_.clear();
        daRifare_.clear();
        if (!regole_.fermaTieneVisti)
            dimentica();
        if (!regole_.fermaRisponde || attese_.empty()) {
            attese_.clear();
            return;
        }
        // A retry or a return waits on these: each gets its answer, none.
        std::vector<Attesa> lista;
        for (auto& [_, attese] : attese_)
            for (auto& attesa : attese)
                lista.push_back(std::move(attesa));
        attese_.clear();
        principale_.async([lista = std::move(lista)] {
            for (const auto& attesa : lista)
                attesa(std::nullopt);
        });
    }

    // Drops the seen and handed peers without telling their loss.
    void dimentica() {
        visti_.clear();
        annunciati_.clear();
    }

    // A new browser that keeps what was seen.
    void riapri() {
        esploratore_.reset();
        inRisoluzione_.clear();
        std::erase_if(daRisolvere_, [](const DaRisolvere& v) { return !v.rilettura; });
        cerca();
        avviaRisoluzioni();
    }

    void verificaTutti() {
        for (const auto& nome : nomiVisti())
            corri(nome, false);
    }

    void verificaOra(const std::string& servizio, bool risolviPrima, Attesa attesa) {
        if (!visti_.count(servizio)) {
            if (attesa)
                attesa(std::nullopt);
            return;
        }
        if (attesa) {
            auto& lista = attese_[servizio];
            if (lista.size() >= atteseMassime) {
                scarta(rifiutiAttese_, regole_.rigaTroppeAttese.empty()
                                           ? std::string()
                                           : regole_.rigaTroppeAttese + Testo::senzaControlli(servizio));
                attesa(std::nullopt);
            } else {
                rifiutiAttese_.inCorso = false;
                lista.push_back(std::move(attesa));
            }
        }
        if (!risolviPrima || !esploratore_ || inRisoluzione_.count(servizio))
            return corri(servizio, false);
        // Its resolution starts the race the check waits for.
        if (!inCoda(servizio, false))
            accoda({servizio, false});
    }

    void rileggiTutti() {
        for (const auto& nome : nomiVisti())
            rileggi(nome, true);
    }

    // Re-reads every seen peer at each step of the series; a newer series
    // or a stop cancels the older steps.
    int avviaSerieCavo() {
        const int serie = ++serieCavo_;
        for (const auto ritardo : ritardiSerieCavo)
            principale_.asyncAfter(ritardo, [debole = se_, serie] {
                if (const auto io = debole.lock(); io && io->serieCavo_ == serie)
                    io->rileggiTutti();
            });
        return static_cast<int>(ritardiSerieCavo.size());
    }

    // One race for the peer; a request while its race runs makes one re-run.
    void prova(const std::string& nome, bool lunga) { corri(nome, lunga); }
    // At most once in intervalloRiletture.
    void rileggi(const std::string& nome) { rileggi(nome, false); }

    const std::map<std::string, Voce>& visti() const { return visti_; }
    const std::map<std::string, Voce>& annunciati() const { return annunciati_; }
    const std::map<std::string, Percorso>& strade() const { return strade_; }
    const std::set<std::string>& inProva() const { return inProva_; }
    std::size_t scartatiServizi() const { return rifiutiServizi_.contati; }
    std::size_t scartateAttese() const { return rifiutiAttese_.contati; }
    std::size_t risoluzioniInCorso() const { return inRisoluzione_.size() + riletture_.size(); }
    std::size_t verificheInCorso() const { return inProva_.size(); }
    int rilettureFatte(const std::string& servizio) const {
        const auto voce = rilettureFatte_.find(servizio);
        return voce == rilettureFatte_.end() ? 0 : voce->second;
    }
    std::size_t serviziTenuti() const {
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

private:
    void fuoriUso(const std::optional<ServiceDirectory::Failure>& perche) {
        if (perche)
            regole_.registra(regole_.rigaRicercaFallita + Testo::senzaControlli(perche->message));
        if (regole_.suFuoriUso)
            regole_.suFuoriUso(perche);
    }

    // One resolution handle; the number tells its events apart from those
    // of a later handle for the same name.
    struct Risoluzione {
        std::uint64_t numero = 0;
        std::unique_ptr<ServiceDirectory::Resolution> handle;
    };
    // A resolution waiting for a place among those in flight.
    struct DaRisolvere {
        std::string nome;
        bool rilettura = false;
    };
    // What a race saw at its start, for its result.
    struct Corsa {
        std::string nome;
        int generazione = 0;
        bool lunga = false;
        bool valida = false;
        Voce prima;
        std::vector<InterfacciaCavo> proprie;
    };
    // Refusals of one table: counted, and told once.
    struct Serie {
        std::size_t contati = 0;
        bool inCorso = false;
    };

    static std::optional<BigliettoTXT::Mappa> mappaDi(const std::optional<TxtRecord>& txt) {
        const auto wire = txt ? txt->wire() : std::nullopt;
        if (!wire)
            return std::nullopt;
        return BigliettoTXT::decodifica(*wire);
    }

    bool pausa(const std::string& nome) const { return regole_.inPausa && regole_.inPausa(nome); }
    std::vector<InterfacciaCavo> proprie() const {
        return regole_.interfacceAmmesse ? regole_.interfacceAmmesse() : std::vector<InterfacciaCavo>{};
    }

    void scarta(Serie& serie, const std::string& riga) {
        ++serie.contati;
        if (!serie.inCorso && !riga.empty() && regole_.registra)
            regole_.registra(riga);
        serie.inCorso = true;
    }

    void trovato(const ServiceDirectory::FoundService& servizio) {
        const auto& nome = servizio.name;
        if (inRisoluzione_.count(nome) || inCoda(nome, false))
            return;
        const bool nuovo = !visti_.count(nome) && !sorvegliati_.count(nome);
        if (nuovo && serviziTenuti() >= serviziMassimi)
            return scarta(rifiutiServizi_, regole_.rigaTroppi);
        // Otherwise the series ends once a newcomer finds room again.
        if (nuovo && !regole_.scartiDettiPerRicerca)
            rifiutiServizi_.inCorso = false;
        accoda({nome, false});
    }

    bool inCoda(const std::string& nome, bool rilettura) const {
        return std::any_of(daRisolvere_.begin(), daRisolvere_.end(),
                           [&](const DaRisolvere& v) { return v.nome == nome && v.rilettura == rilettura; });
    }

    // Resolutions beyond the bound wait their turn rather than being dropped:
    // a peer found while the table is busy would otherwise stay unseen.
    void accoda(DaRisolvere voce) {
        daRisolvere_.push_back(std::move(voce));
        avviaRisoluzioni();
    }

    void avviaRisoluzioni() {
        while (!daRisolvere_.empty() && risoluzioniInCorso() < risoluzioniMassime) {
            const DaRisolvere voce = daRisolvere_.front();
            daRisolvere_.pop_front();
            const std::uint64_t numero = ++ultimaRisoluzione_;
            const auto debole = se_;
            const std::string nome = voce.nome;
            auto handle = directory_.resolve({nome, regole_.tipo, "local"}, attesaRisoluzione,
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

    void risolto(std::uint64_t numero, const ServiceDirectory::ResolvedService& risolto) {
        const std::string nome = risolto.service.name;
        Risoluzione risoluzione;
        // The watched handle's answer again: the peer registered anew on another port.
        bool sorvegliato = false;
        if (auto voce = inRisoluzione_.find(nome); voce != inRisoluzione_.end() && voce->second.numero == numero) {
            risoluzione = std::move(voce->second);
            inRisoluzione_.erase(voce);
        } else if (auto rilettura = riletture_.find(nome);
                   rilettura != riletture_.end() && rilettura->second.numero == numero) {
            risoluzione = std::move(rilettura->second);
            riletture_.erase(rilettura);
            if (!visti_.count(nome))
                return avviaRisoluzioni();
        } else if (auto guardato = sorvegliati_.find(nome);
                   guardato != sorvegliati_.end() && guardato->second.numero == numero && visti_.count(nome)) {
            sorvegliato = true;
        } else {
            return;
        }
        avviaRisoluzioni();

        const auto mappa = mappaDi(risolto.txt);
        auto letto = mappa && risolto.port >= 1 ? regole_.leggi(nome, *mappa, risolto.port) : std::nullopt;
        if (!letto)
            return senzaCorsa(nome);
        std::optional<Voce> prima;
        if (const auto vecchio = visti_.find(nome); vecchio != visti_.end())
            prima = vecchio->second;
        letto->percorso = prima ? prima->percorso : std::nullopt;
        const Voce& ora = visti_[nome] = std::move(*letto);
        if (!sorvegliato)
            sorvegliati_[nome] = std::move(risoluzione);

        const bool uguale = prima && prima->percorso && prima->porta == ora.porta &&
                            prima->candidati == ora.candidati && prima->nome == ora.nome;
        if (!uguale || attese_.count(nome))
            return corri(nome, false);
        if (!regole_.stessaForma(*prima, ora))
            riannuncia(nome);
    }

    // Every answer a waiting check gets comes from a race.
    void senzaCorsa(const std::string& nome) {
        if (attese_.count(nome))
            corri(nome, false);
    }

    void nonRisolto(std::uint64_t numero, const std::string& nome) {
        if (auto voce = inRisoluzione_.find(nome); voce != inRisoluzione_.end() && voce->second.numero == numero)
            inRisoluzione_.erase(voce);
        else if (auto rilettura = riletture_.find(nome);
                 rilettura != riletture_.end() && rilettura->second.numero == numero)
            riletture_.erase(rilettura);
        else
            return;
        avviaRisoluzioni();
        if (!regole_.risoluzioneFallitaDimentica)
            return;

        if (const auto visto = visti_.find(nome); visto != visti_.end() && visto->second.percorso)
            return corri(nome, false);
        visti_.erase(nome);
        // The monitor of a forgotten peer would only hold a place in the bound.
        sorvegliati_.erase(nome);
        if (annunciati_.erase(nome))
            regole_.suPerso(nome);
        rispondiAttese(nome);
    }

    void txtAggiornato(const std::string& nome, const std::optional<TxtRecord>& txt) {
        const auto visto = visti_.find(nome);
        const auto mappa = mappaDi(txt);
        if (visto == visti_.end() || !mappa)
            return;
        Voce& voce = visto->second;
        const auto nuovo = regole_.leggi(nome, *mappa, voce.porta);
        if (!nuovo)
            return;
        if (nuovo->candidati == voce.candidati) {
            if (regole_.stessaForma(voce, *nuovo))
                return;
            rinnova(voce, *nuovo);
            return riannuncia(nome);
        }
        voce.candidati = nuovo->candidati;
        rinnova(voce, *nuovo);
        corri(nome, false);
    }

    void rinnova(Voce& visto, const Voce& nuovo) {
        if (regole_.rinnova)
            regole_.rinnova(visto, nuovo);
    }

    void rimosso(const ServiceDirectory::FoundService& servizio) {
        const std::string nome = servizio.name;
        sorvegliati_.erase(nome);
        std::erase_if(daRisolvere_, [&](const DaRisolvere& v) { return v.nome == nome && !v.rilettura; });
        generazione_.erase(nome);
        daRifare_.erase(nome);
        visti_.erase(nome);
        strade_.erase(nome);
        if (regole_.dimenticato)
            regole_.dimenticato(nome);
        if (annunciati_.erase(nome))
            regole_.suPerso(nome);
        rispondiAttese(nome);
    }

    void corri(const std::string& nome, bool lunga) {
        const auto visto = visti_.find(nome);
        if (visto == visti_.end())
            return;
        if (pausa(nome) || inProva_.count(nome)) {
            daRifare_.insert(nome);
            return;
        }
        inProva_.insert(nome);
        const Voce& voce = visto->second;
        Corsa corsa{nome, ++generazione_[nome], lunga, false, voce, proprie()};
        std::optional<Percorso> inUso = voce.percorso;
        if (!inUso)
            if (const auto strada = strade_.find(nome); strada != strade_.end())
                inUso = strada->second;
        if (const auto& p = voce.percorso)
            corsa.valida = std::any_of(corsa.proprie.begin(), corsa.proprie.end(),
                                       [&](const InterfacciaCavo& i) { return i.ip == p->sorgente; }) &&
                           std::any_of(voce.candidati.begin(), voce.candidati.end(),
                                       [&](const Candidato& c) { return c.ip == p->ip; });
        const std::int32_t attesaMs = lunga ? Percorsi::attesaLungaMs : Percorsi::attesaBreveMs;
        auto consegna = [debole = se_, &principale = principale_, corsa](std::optional<Percorso> esito) {
            principale.async([debole, corsa, esito] {
                if (const auto io = debole.lock())
                    io->esitoCorsa(corsa, esito);
            });
        };
        const bool partita = GlobalQueue::async(regole_.nomeCorsa, [consegna, candidati = voce.candidati,
                                                                    porta = voce.porta, proprie = corsa.proprie,
                                                                    inUso, attesaMs, sonda = sonda_] {
            consegna(Percorsi::corsa(candidati, porta, proprie, inUso, attesaMs, sonda));
        });
        if (!partita)
            consegna(std::nullopt);
    }

    void esitoCorsa(const Corsa& corsa, const std::optional<Percorso>& esito) {
        const std::string& n = corsa.nome;
        inProva_.erase(n);
        bool accettato = false;
        if (const auto g = generazione_.find(n); g != generazione_.end() && g->second == corsa.generazione) {
            const auto& vecchia = corsa.prima.percorso;
            if (corsa.valida && !corsa.lunga && vecchia && Percorsi::conviene(esito, *vecchia) &&
                annunciati_.count(n)) {
                // A handed route is dropped or downgraded only by a long race.
                if (!pausa(n) && daRifare_.erase(n))
                    corri(n, false);
                else if (!daRifare_.count(n))
                    riprovaLunga(n, corsa.generazione);
                return;
            }
            accettato = true;
            if (const auto visto = visti_.find(n); visto != visti_.end())
                applica(n, visto->second, esito);
        }
        if (!pausa(n) && daRifare_.erase(n))
            corri(n, false);
        else if (accettato && !daRifare_.count(n))
            rispondiAttese(n);
        if (accettato && Percorsi::daRiprovare(esito, corsa.prima.candidati, corsa.proprie))
            rileggi(n, false);
    }

    void applica(const std::string& n, Voce& voce, const std::optional<Percorso>& esito) {
        voce.percorso = esito;
        if (!esito) {
            strade_.erase(n);
            if (annunciati_.erase(n))
                regole_.suPerso(n);
            return;
        }
        strade_[n] = *esito;
        const auto annunciato = annunciati_.find(n);
        if (annunciato != annunciati_.end() && annunciato->second.percorso == esito &&
            annunciato->second.porta == voce.porta && annunciato->second.nome == voce.nome &&
            regole_.stessaForma(annunciato->second, voce))
            return;
        annunciati_[n] = voce;
        regole_.suTrovato(voce);
    }

    void riprovaLunga(const std::string& nome, int generazione) {
        principale_.asyncAfter(
            std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(Percorsi::ritardoRiprova)),
            [debole = se_, nome, generazione] {
                const auto io = debole.lock();
                if (!io || !io->visti_.count(nome))
                    return;
                if (const auto g = io->generazione_.find(nome); g != io->generazione_.end() && g->second == generazione)
                    io->corri(nome, true);
            });
    }

    void rispondiAttese(const std::string& nome) {
        const auto voce = attese_.find(nome);
        if (voce == attese_.end())
            return;
        const auto lista = std::move(voce->second);
        attese_.erase(voce);
        std::optional<Voce> trovata;
        if (const auto visto = visti_.find(nome); visto != visti_.end() && visto->second.percorso)
            trovata = visto->second;
        for (const auto& attesa : lista)
            attesa(trovata);
    }

    void riannuncia(const std::string& nome) {
        const auto visto = visti_.find(nome);
        if (visto == visti_.end() || !annunciati_.count(nome))
            return;
        annunciati_[nome] = visto->second;
        regole_.suTrovato(visto->second);
    }

    void rileggi(const std::string& nome, bool forzato) {
        if (!esploratore_ || !visti_.count(nome) || (!regole_.rileggeInPausa && pausa(nome)))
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

    // A copy: what is called for each name may change the table.
    std::vector<std::string> nomiVisti() const {
        std::vector<std::string> nomi;
        for (const auto& [nome, _] : visti_)
            nomi.push_back(nome);
        return nomi;
    }

    ServiceDirectory& directory_;
    WorkQueue& principale_;
    Percorsi::Sonda sonda_;
    Regole regole_;
    std::weak_ptr<RicercaServizi> se_;

    std::unique_ptr<ServiceDirectory::Browse> esploratore_;
    std::deque<DaRisolvere> daRisolvere_;
    std::map<std::string, Risoluzione> inRisoluzione_;
    std::map<std::string, Risoluzione> riletture_;
    std::map<std::string, Risoluzione> sorvegliati_;
    std::map<std::string, Voce> visti_;
    std::map<std::string, int> generazione_;
    std::set<std::string> daRifare_;
    std::set<std::string> inProva_;
    std::map<std::string, Voce> annunciati_;
    std::map<std::string, Percorso> strade_;
    std::map<std::string, std::vector<Attesa>> attese_;
    std::map<std::string, Clock::TimePoint> rilettoIl_;
    std::map<std::string, int> rilettureFatte_;
    int serieCavo_ = 0;
    std::uint64_t ultimaRisoluzione_ = 0;
    Serie rifiutiServizi_, rifiutiAttese_;
};

} // namespace orvanto
