#pragma once

#include "foundation/network/AnnuncioServizio.hpp"
#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/Candidato.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "foundation/network/Percorso.hpp"
#include "foundation/network/RicercaServizi.hpp"
#include "platform/discovery/ServiceDirectory.hpp"
#include "screen/DispositivoSchermo.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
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
    using Completamento = RicercaServizi<DispositivoSchermo>::Attesa;

    static constexpr auto intervalloRiletture = RicercaServizi<DispositivoSchermo>::intervalloRiletture;
    static constexpr auto attesaRisoluzione = RicercaServizi<DispositivoSchermo>::attesaRisoluzione;
    static constexpr std::size_t serviziMassimi = RicercaServizi<DispositivoSchermo>::serviziMassimi;
    static constexpr std::size_t risoluzioniMassime = RicercaServizi<DispositivoSchermo>::risoluzioniMassime;
    static constexpr std::size_t atteseMassime = RicercaServizi<DispositivoSchermo>::atteseMassime;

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
    // Screens cannot be looked for (why), or can again (none).
    std::function<void(const std::optional<ServiceDirectory::Failure>&)> suRicercaFerma;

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
    std::size_t scartati() const { return ricerca_.scartatiServizi(); }
    std::size_t risoluzioniInCorso() const { return ricerca_.risoluzioniInCorso(); }
    std::size_t serviziTenuti() const { return ricerca_.serviziTenuti(); }
    std::size_t verificheInCorso() const { return ricerca_.verificheInCorso(); }

    std::uint16_t portaDaAnnunciare() const { return annuncio_.porta(); }
    int tentativiAnnuncio() const { return annuncio_.tentativi(); }
    const std::string& firmaPubblicata() const { return annuncio_.firma(); }
    bool annunciando() const { return annuncio_.attivo(); }

private:
    ScopertaSchermo(ServiceDirectory& directory, WorkQueue& principale, Ambiente ambiente);

    AnnuncioServizio::Contenuto contenuto() const;

    RicercaServizi<DispositivoSchermo>::Regole regoleRicerca();
    // None for this process's own record and for a record without a usable address.
    std::optional<DispositivoSchermo> leggi(const std::string& nome, const BigliettoTXT::Mappa& mappa, int porta);

    std::set<std::string> indirizziScartatiDetti_;
    RicercaServizi<DispositivoSchermo> ricerca_;

    AnnuncioServizio annuncio_;
    Ambiente ambiente_;
};

} // namespace orvanto
