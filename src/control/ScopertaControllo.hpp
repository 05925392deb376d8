#pragma once

#include "foundation/network/AnnuncioServizio.hpp"
#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/MacDaComandare.hpp"
#include "foundation/network/Percorsi.hpp"
#include "foundation/network/Percorso.hpp"
#include "foundation/network/RicercaServizi.hpp"
#include "platform/discovery/ServiceDirectory.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    static constexpr auto intervalloRiletture = RicercaServizi<MacDaComandare>::intervalloRiletture;
    static constexpr auto ritardiDopoCavo = RicercaServizi<MacDaComandare>::ritardiSerieCavo;
    static constexpr bool sorvegliaTXT = true;
    static constexpr auto attesaRisoluzione = RicercaServizi<MacDaComandare>::attesaRisoluzione;
    static constexpr std::size_t pariMassimi = RicercaServizi<MacDaComandare>::serviziMassimi;
    static constexpr std::size_t risoluzioniMassime = RicercaServizi<MacDaComandare>::risoluzioniMassime;
    static constexpr std::size_t atteseMassime = RicercaServizi<MacDaComandare>::atteseMassime;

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
    using Attesa = RicercaServizi<MacDaComandare>::Attesa;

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
    std::uint16_t portaDaAnnunciare() const { return annuncio_.porta(); }
    bool wifiDaAnnunciare() const { return wifiDaAnnunciare_; }
    int tentativiAnnuncio() const { return annuncio_.tentativi(); }
    const std::string& firmaPubblicata() const { return annuncio_.firma(); }
    int rilettureFatte(const std::string& servizio) const { return ricerca_.rilettureFatte(servizio); }
    std::size_t corseInCorso() const { return ricerca_.verificheInCorso(); }
    std::size_t risoluzioniInCorso() const { return ricerca_.risoluzioniInCorso(); }

    // What a full table turned away, by kind.
    struct Scarti {
        std::size_t pari = 0;
        std::size_t attese = 0;
    };
    Scarti scartati() const { return {ricerca_.scartatiServizi(), ricerca_.scartateAttese()}; }

private:
    ScopertaControllo(ServiceDirectory& directory, WorkQueue& principale, Ambiente ambiente);

    std::string nomeScritto() const;
    AnnuncioServizio::Contenuto contenuto(bool wifi) const;

    RicercaServizi<MacDaComandare>::Regole regoleRicerca();
    // None for this process's own record and for a record without a usable address.
    std::optional<MacDaComandare> leggi(const std::string& nome, const BigliettoTXT::Mappa& mappa, int porta) const;

    bool wifiDaAnnunciare_ = false;
    RicercaServizi<MacDaComandare> ricerca_;
    AnnuncioServizio annuncio_;
    Ambiente ambiente_;
};

} // namespace orvanto
