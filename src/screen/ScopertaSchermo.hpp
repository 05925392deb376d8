#pragma once

#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/Candidato.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "foundation/network/Percorso.hpp"
#include "platform/discovery/ServiceDirectory.hpp"
#include "platform/dispatch/Clock.hpp"
#include "screen/DispositivoSchermo.hpp"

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

// Announces this machine's screen service with its addresses by link kind,
// and finds the other screens. Lives on the main queue: every call, event,
// completion and closure runs there.
class ScopertaSchermo : public std::enable_shared_from_this<ScopertaSchermo> {
public:
    static constexpr std::string_view tipoServizio = "_orvanto-screen._tcp";

    // What this machine says of itself and how it probes a route; empty
    // members take the system's.
    struct Ambiente {
        std::function<std::string()> nomeDelComputer;
        std::function<std::string()> modello;
        // One probe of a route check; a real connection unless replaced.
        Percorsi::Sonda sonda;
    };
    using Completamento = std::function<void(const std::optional<DispositivoSchermo>&)>;

    static constexpr std::chrono::seconds intervalloRiletture{25};
    static constexpr std::chrono::milliseconds attesaRisoluzione{5000};
    // Bounds on what other machines' announcements can make us hold.
    static constexpr std::size_t serviziMassimi = 64;
    static constexpr std::size_t risoluzioniMassime = 16;
    static constexpr std::size_t atteseMassime = 8;

    static std::shared_ptr<ScopertaSchermo> crea(ServiceDirectory& directory, WorkQueue& principale,
                                                 Ambiente ambiente = {});
    ~ScopertaSchermo();
    ScopertaSchermo(const ScopertaSchermo&) = delete;
    ScopertaSchermo& operator=(const ScopertaSchermo&) = delete;

    // The own interfaces that may be announced and used for routes.
    std::function<std::vector<InterfacciaCavo>()> interfacceAmmesse;
    // true and "" after a success that follows failures; false and "" after a
    // failure that will be retried; false and a message when retries end.
    std::function<void(bool ok, const std::string& testo)> suAnnuncio;

    std::vector<Candidato> candidatiPropri() const;
    std::vector<BigliettoTXT::Byte> datiTXT(const std::string& nome) const;
    // False, with nothing published, when there is no own candidate.
    bool annuncia(std::uint16_t porta);
    bool annuncioCambiato() const;
    void aggiornaTXT();
    void smettiDiAnnunciare();

    // Whether route checks of a service must wait.
    std::function<bool(const std::string& servizio)> inPausa;
    // A screen with a route, new or changed.
    std::function<void(const DispositivoSchermo&)> suTrovato;
    // A screen handed on before is withdrawn.
    std::function<void(const std::string& servizio)> suPerso;

    void cerca();
    // Forgets what was seen; completions still waiting get none, posted.
    void fermaRicerca();
    void ricomincia();
    // A new browser that keeps what was seen.
    void riapriRicerca();
    void verificaTutti();
    void verificaOra(const std::string& servizio, bool risolviPrima, Completamento completamento);
    void rileggiTutti();
    void avviaSerieCavo();
    // The seen screens that have a route.
    std::vector<DispositivoSchermo> dispositivi() const;

    // Found services that were dropped because the tables were full.
    std::size_t scartati() const { return scartati_; }
    std::size_t risoluzioniInCorso() const { return inRisoluzione_.size() + riletture_.size(); }
    std::size_t serviziTenuti() const;
    std::size_t verificheInCorso() const { return inProva_.size(); }

    std::uint16_t portaDaAnnunciare() const { return portaDaAnnunciare_; }
    int tentativiAnnuncio() const { return tentativiAnnuncio_; }
    const std::string& firmaPubblicata() const { return firmaPubblicata_; }
    bool annunciando() const { return servizio_ != nullptr; }

private:
    ScopertaSchermo(ServiceDirectory& directory, WorkQueue& principale, Ambiente ambiente);

    // The computer name as a DNS label: at most 63 bytes, whole characters.
    std::string nomeIstanza() const;
    void pubblicato();
    void nonPubblicato(const ServiceDirectory::Failure& errore);

    // One resolution handle; the number tells its events apart from those
    // of a later handle for the same name.
    struct Risoluzione {
        std::uint64_t numero = 0;
        std::unique_ptr<ServiceDirectory::Resolution> handle;
    };
    struct DaRisolvere {
        std::string nome;
        bool rilettura = false;
    };
    // What the start of a route check saw, for its result.
    struct Corsa {
        std::string nome;
        int generazione = 0;
        bool lunga = false;
        bool valida = false;
        DispositivoSchermo prima;
        std::vector<InterfacciaCavo> proprie;
    };

    void trovato(const ServiceDirectory::FoundService& servizio);
    void rimosso(const ServiceDirectory::FoundService& servizio);
    void accoda(DaRisolvere voce);
    void avviaRisoluzioni();
    void risolto(std::uint64_t numero, const ServiceDirectory::ResolvedService& risolto);
    void nonRisolto(std::uint64_t numero, const std::string& nome);
    void txtAggiornato(const std::string& nome, const std::optional<TxtRecord>& txt);
    void verifica(const std::string& nome, bool lunga);
    void esitoCorsa(const Corsa& corsa, const std::optional<Percorso>& esito);
    void riprovaLunga(const std::string& nome, int generazione);
    void concludiAttese(const std::string& nome);
    void riannuncia(const std::string& nome);
    void rileggi(const std::string& nome, bool forzato);
    // A copy: what is called for each name may change the table.
    std::vector<std::string> nomiVisti() const;
    bool pausa(const std::string& nome) const { return inPausa && inPausa(nome); }
    static std::optional<BigliettoTXT::Mappa> mappaDi(const std::optional<TxtRecord>& txt);
    // None for this process's own record and for a record without a usable address.
    std::optional<std::vector<Candidato>> leggiCandidati(const std::string& nome, const BigliettoTXT::Mappa& mappa);

    std::unique_ptr<ServiceDirectory::Browse> esploratore_;
    std::deque<DaRisolvere> daRisolvere_;
    std::map<std::string, Risoluzione> inRisoluzione_;
    std::map<std::string, Risoluzione> riletture_;
    std::map<std::string, Risoluzione> sorvegliati_;
    std::map<std::string, DispositivoSchermo> visti_;
    std::map<std::string, int> generazione_;
    std::set<std::string> daRifare_;
    std::set<std::string> inProva_;
    std::map<std::string, DispositivoSchermo> annunciati_;
    std::map<std::string, Percorso> strade_;
    std::map<std::string, std::vector<Completamento>> attese_;
    std::map<std::string, Clock::TimePoint> rilettoIl_;
    int serieCavo_ = 0;
    std::uint64_t ultimaRisoluzione_ = 0;
    std::size_t scartati_ = 0;
    bool scartiDetti_ = false;
    std::set<std::string> indirizziScartatiDetti_;

    ServiceDirectory& directory_;
    WorkQueue& principale_;
    Ambiente ambiente_;

    std::unique_ptr<ServiceDirectory::Publication> servizio_;
    std::uint16_t portaDaAnnunciare_ = 0;
    int tentativiAnnuncio_ = 0;
    std::string firmaPubblicata_;
    // Numbers each start of announcing, so that a retry armed before a stop
    // does nothing after it.
    int serieAnnuncio_ = 0;
};

} // namespace orvanto
