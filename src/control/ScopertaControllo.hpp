#pragma once

#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/MacDaComandare.hpp"
#include "foundation/network/Percorsi.hpp"
#include "foundation/network/Percorso.hpp"
#include "platform/discovery/ServiceDirectory.hpp"
#include "platform/dispatch/Clock.hpp"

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
#include <string_view>
#include <vector>

namespace orvanto {

class WorkQueue;

// Announces this computer to those that may command it and finds those it
// may command, each handed on only once a route race reached its listener.
// Lives on the main queue: every call, event and closure runs there; only
// the races run on the global queue, with copies.
class ScopertaControllo : public std::enable_shared_from_this<ScopertaControllo> {
public:
    static constexpr std::string_view tipo = "_orvanto-input._tcp";
    static constexpr std::chrono::seconds intervalloRiletture{25};
    static constexpr std::array<std::chrono::seconds, 5> ritardiDopoCavo{
        std::chrono::seconds(0), std::chrono::seconds(4), std::chrono::seconds(10), std::chrono::seconds(20),
        std::chrono::seconds(35)};
    static constexpr bool sorvegliaTXT = true;
    static constexpr std::chrono::milliseconds attesaRisoluzione{5000};
    // Bounds on what other computers' announcements can make us hold.
    static constexpr std::size_t pariMassimi = 64;
    static constexpr std::size_t risoluzioniMassime = 16;
    static constexpr std::size_t atteseMassime = 8;

    // What the engine lends; empty members take the system's.
    struct Ambiente {
        std::function<std::string()> nomeDelComputer;
        std::function<std::vector<InterfacciaCavo>()> cablate;
        std::function<std::optional<InterfacciaCavo>()> primaWiFi;
        // One probe of a race; a real connection unless replaced.
        Percorsi::Sonda sonda;
        // A line for the activity log.
        std::function<void(const std::string& testo)> registra;
    };
    using Attesa = std::function<void(const std::optional<MacDaComandare>&)>;

    static std::shared_ptr<ScopertaControllo> crea(ServiceDirectory& directory, WorkQueue& principale,
                                                   Ambiente ambiente = {});
    ~ScopertaControllo();
    ScopertaControllo(const ScopertaControllo&) = delete;
    ScopertaControllo& operator=(const ScopertaControllo&) = delete;

    std::function<std::vector<InterfacciaCavo>()> interfacceAmmesse;
    std::function<bool()> inPausa;
    // Always a record with a route.
    std::function<void(const MacDaComandare&)> suTrovato;
    std::function<void(const std::string& servizio)> suPerso;
    // true and "" after a success that follows failures; false and "" after a
    // failure that will be retried; false and a message when retries end.
    std::function<void(bool pubblicato, const std::string& testo)> suAnnuncio;

    std::vector<Candidato> interfacceDaAnnunciare(bool wifi) const;
    std::vector<BigliettoTXT::Byte> testoTXT(const std::string& nome, bool wifi) const;
    // False, with nothing published, when there is no address to announce.
    bool annuncia(std::uint16_t porta, bool wifi);
    void ritira();
    bool firmaCambiata(bool wifi) const;
    void rinfrescaTXT(bool wifi);

    void cerca();
    // Forgets every seen computer; waiting checks are dropped uncalled.
    void ferma();
    void ricomincia();
    // A new browser that keeps what was seen. A publication given up after
    // its retries is tried once more here, on the engine's refresh.
    void riavviaRicerca();
    void rifaiStrade();
    void rileggiTutti();
    int dopoCambioCavo();
    void verifica(const std::string& servizio, bool rileggiPrima, Attesa attesa);

    // The peer's display name from its record: plain text, one line, at most
    // 60 characters; the service name where the record gives none.
    static std::string nomeLetto(const BigliettoTXT::Mappa& record, const std::string& servizio);

    std::vector<MacDaComandare> visti() const;
    std::uint16_t portaDaAnnunciare() const { return portaDaAnnunciare_; }
    bool wifiDaAnnunciare() const { return wifiDaAnnunciare_; }
    int tentativiAnnuncio() const { return tentativiAnnuncio_; }
    const std::string& firmaPubblicata() const { return firmaPubblicata_; }
    int rilettureFatte(const std::string& servizio) const;
    std::size_t corseInCorso() const { return inProva_.size(); }
    std::size_t risoluzioniInCorso() const { return inRisoluzione_.size() + riletture_.size(); }

    // What a full table turned away, by kind.
    struct Scarti {
        std::size_t pari = 0;
        std::size_t attese = 0;
    };
    Scarti scartati() const { return {rifiutiPari_.contati, rifiutiAttese_.contati}; }

private:
    ScopertaControllo(ServiceDirectory& directory, WorkQueue& principale, Ambiente ambiente);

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
        MacDaComandare prima;
        std::vector<InterfacciaCavo> proprie;
    };
    // Refusals of one table: counted, and told once per unbroken series.
    struct Serie {
        std::size_t contati = 0;
        bool inCorso = false;
    };

    std::string nomeScritto() const;
    void pubblicato();
    void nonPubblicato(const ServiceDirectory::Failure& errore);

    void trovato(const ServiceDirectory::FoundService& servizio);
    void rimosso(const ServiceDirectory::FoundService& servizio);
    void accoda(DaRisolvere voce);
    bool inCoda(const std::string& nome, bool rilettura) const;
    void avviaRisoluzioni();
    void risolto(std::uint64_t numero, const ServiceDirectory::ResolvedService& risolto);
    void nonRisolto(std::uint64_t numero, const std::string& nome);
    void txtAggiornato(const std::string& nome, const std::optional<TxtRecord>& txt);
    void senzaCorsa(const std::string& nome);
    void corri(const std::string& nome, bool lunga);
    void esitoCorsa(const Corsa& corsa, const std::optional<Percorso>& esito);
    void riprovaCorsa(const std::string& nome, int generazione);
    void rispondiAttese(const std::string& nome);
    void rileggi(const std::string& nome, bool forzato);
    std::vector<std::string> nomiVisti() const;
    bool pausa() const { return inPausa && inPausa(); }
    std::size_t pariTenuti() const;
    void scarta(Serie& serie, const std::string& riga);

    std::unique_ptr<ServiceDirectory::Browse> esploratore_;
    std::deque<DaRisolvere> daRisolvere_;
    std::map<std::string, Risoluzione> inRisoluzione_;
    std::map<std::string, MacDaComandare> visti_;
    std::map<std::string, Risoluzione> sorvegliati_;
    std::uint16_t portaDaAnnunciare_ = 0;
    bool wifiDaAnnunciare_ = false;
    int tentativiAnnuncio_ = 0;
    std::string firmaPubblicata_;
    std::map<std::string, int> generazione_;
    std::set<std::string> daRifare_;
    std::set<std::string> inProva_;
    std::map<std::string, MacDaComandare> annunciati_;
    std::map<std::string, Percorso> strade_;
    std::map<std::string, std::vector<Attesa>> attese_;
    std::map<std::string, Clock::TimePoint> rilettoIl_;
    std::map<std::string, Risoluzione> riletture_;
    int serieCavo_ = 0;
    std::map<std::string, int> rilettureFatte_;

    std::uint64_t ultimaRisoluzione_ = 0;
    Serie rifiutiPari_, rifiutiAttese_;

    ServiceDirectory& directory_;
    WorkQueue& principale_;
    Ambiente ambiente_;
    std::unique_ptr<ServiceDirectory::Publication> servizio_;
    // Numbers each start of announcing, so that a retry armed before a
    // withdrawal does nothing after it.
    int serieAnnuncio_ = 0;
};

} // namespace orvanto
