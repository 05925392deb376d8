#pragma once

#include "foundation/network/TipoCollegamento.hpp"
#include "peer/Accoglienza.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "screen/DecisioneSchermo.hpp"
#include "screen/SalutoSchermo.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class CanaleControllo;

// The listener of the machine that can act as a screen, on an Accoglienza:
// its handshake is the screen's (the whole of it cut 35 s after arrival),
// and past it it refuses without asking a handshake that took longer in
// real seconds, a returning machine it does not await and a running
// session, besides what every listener refuses; otherwise it asks the owner
// with the six-digit code and a decision closure. A yes becomes a running
// channel.
//
// Created through crea(); work in flight holds the listener weakly.
// Callbacks and values are set on the main queue before avvia(); every
// callback except ammetteWiFi runs on the main queue.
class AscoltatoreSchermo : public std::enable_shared_from_this<AscoltatoreSchermo> {
  public:
    static constexpr std::size_t massimoSaluti = Accoglienza::massimoSaluti;
    static constexpr std::size_t massimoSalutiPerFonte = Accoglienza::massimoSalutiPerFonte;

    // Every time the listener keeps and the clock it reads them on; tests
    // shorten them and bring their own clock.
    struct Durate : Accoglienza::Limiti {
        Durate();
        SalutoSchermo::Attese attese;
        // A yes later than this after the handshake counts as lapsed.
        double secondiPerIlSi = 25.0;
    };

    using Decisione = std::function<void(DecisioneSchermo)>;
    // The peer's name, its identity key, the six-digit code, whether the key
    // is remembered as allowed, and the request's decision closure (any
    // number of calls, any time, on the main queue; only the first that
    // ends the request answers).
    using Richiesta = std::function<void(const std::string& nome, const std::vector<std::uint8_t>& chiave,
                                         const std::string& codice, bool consentito, Decisione decisione)>;

    // The machine whose return after sleep is awaited, and the link it left by.
    struct Atteso {
        std::vector<std::uint8_t> chiave;
        TipoCollegamento strada = TipoCollegamento::sconosciuto;
    };

    struct Conti {
        std::uint64_t troppiSaluti = 0;
        std::uint64_t troppiSalutiDaFonte = 0;
        std::uint64_t salutiTagliati = 0; // cut at the whole handshake's limit
        std::uint64_t rifiutatiWiFi = 0;
    };

    static std::shared_ptr<AscoltatoreSchermo> crea();
    static std::shared_ptr<AscoltatoreSchermo> crea(Durate durate);
    AscoltatoreSchermo(const AscoltatoreSchermo&) = delete;
    AscoltatoreSchermo& operator=(const AscoltatoreSchermo&) = delete;

    // Nothing when already listening. Throws ErroreSchermo::socket.
    void avvia();
    // Requests already accepted run on, but none reaches the owner any more:
    // each is answered no.
    void ferma();
    // 0 while stopped.
    std::uint16_t porta() const;

    // Set by a request on its way to the question, left set after a yes;
    // the owner sets it while it dials out and clears it when a session
    // starts or ends.
    bool occupato() const;
    void occupato(bool valore);
    bool inSessione() const;
    void inSessione(bool valore);
    std::optional<Atteso> attesoPer() const;
    void attesoPer(std::optional<Atteso> valore);
    Conti conti() const;

    Richiesta suRichiesta;
    // A returning machine's request; suRichiesta when empty.
    Richiesta suRitorno;
    std::function<void(std::shared_ptr<CanaleControllo>)> suFilo;
    std::function<void(const std::string&)> suErrore;
    // A blocked peer, by name, refused without asking.
    std::function<void(const std::string&)> suRifiutatoDaSolo;
    // The request on screen lapsed or its caller left: close its panel.
    std::function<void()> suRichiestaDecaduta;
    // Called on the listener's queue: set before avvia(), never after.
    std::function<bool()> ammetteWiFi;

    // Read from avvia() on: set before it, never after.
    InterfaceInfo interfacce = InterfaceInfo::system();
    std::optional<Crypto::SigningKey> identita;

  private:
    AscoltatoreSchermo() = default;
    Accoglienza::Funzione funzione(const Durate& durate);
    std::optional<Accoglienza::No> controlla(const Accoglienza::Altrui& altrui,
                                             TipoCollegamento strada) const;
    void chiedi(Accoglienza::Domanda domanda, const Durate& durate);
    void avvisa(Accoglienza::Avviso avviso, const std::string& fonte, const Accoglienza::Altrui* altrui,
                const std::string& dettaglio, double limiteSaluto);
    static void decidi(const Accoglienza::Domanda& domanda, DecisioneSchermo decisione,
                       const std::function<double()>& adesso, double secondiPerIlSi);

    std::shared_ptr<Accoglienza> accoglienza_;

    mutable std::mutex serratura_;
    bool inSessione_ = false;
    std::optional<Atteso> attesoPer_;
};

} // namespace orvanto
