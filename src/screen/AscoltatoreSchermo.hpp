#pragma once

#include "foundation/network/TipoCollegamento.hpp"
#include "peer/PostiPerFonte.hpp"
#include "peer/Raffreddamento.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "screen/DecisioneSchermo.hpp"
#include "screen/SalutoSchermo.hpp"

#include <atomic>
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
class DispatchQueue;
class Ingresso;
class Presa;

// The listener of the machine that can act as a screen. Past its Ingresso
// it refuses Wi-Fi unless allowed, runs at most 8 handshakes at once and 2
// from one address (the whole handshake cut 35 s after arrival), refuses
// without asking a returning machine it does not await, a busy or running
// session, a blocked peer, an address cooling down after a request it
// caused ended without a yes, and another request already before the user;
// otherwise it asks the owner with the six-digit code and a decision
// closure. The decision, two time-outs or the caller hanging up end the
// request once; a yes becomes a running channel.
//
// Created through crea(); work in flight holds the listener weakly.
// Callbacks and values are set on the main queue before avvia(); every
// callback except ammetteWiFi runs on the main queue.
class AscoltatoreSchermo : public std::enable_shared_from_this<AscoltatoreSchermo> {
  public:
    static constexpr std::size_t massimoSaluti = 8;
    static constexpr std::size_t massimoSalutiPerFonte = 2;

    // Every time the listener keeps; tests shorten them. Real seconds are
    // read with `adesso`.
    struct Durate {
        SalutoSchermo::Attese attese;
        // The whole handshake, from arrival: cut then, and a slower one is
        // not asked.
        double secondiSaluto = SalutoSchermo::secondiMassimiSaluto;
        // The question's time-outs: one on the steady clock, one on the
        // clock that counts suspend too, which acts only once `adesso` shows
        // `secondiMinimiParete` since the handshake.
        std::chrono::milliseconds perDecidere{SalutoSchermo::secondiPerDecidere * 1000};
        std::chrono::milliseconds perDecidereParete{SalutoSchermo::secondiPerDecidere * 1000};
        double secondiMinimiParete = 19.0;
        // A yes later than this after the handshake counts as lapsed.
        double secondiPerIlSi = 25.0;
        // Wi-Fi and busy notices, and failed handshakes in the log: one per
        // address per this.
        std::chrono::milliseconds intervalloAvvisi{60'000};
        // An address whose shown request ended without a yes is answered
        // busy for this, doubled for each repeat within `memoria`.
        std::chrono::milliseconds raffreddamento{10'000};
        std::chrono::milliseconds raffreddamentoMassimo{300'000};
        std::chrono::milliseconds memoriaRaffreddamento{600'000};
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

    // Real seconds: CLOCK_BOOTTIME, which counts suspend. Tests replace it
    // before any listener runs.
    static std::function<double()> adesso;

    static std::shared_ptr<AscoltatoreSchermo> crea();
    static std::shared_ptr<AscoltatoreSchermo> crea(Durate durate);
    ~AscoltatoreSchermo();
    AscoltatoreSchermo(const AscoltatoreSchermo&) = delete;
    AscoltatoreSchermo& operator=(const AscoltatoreSchermo&) = delete;

    // Nothing when already listening. Throws ErroreSchermo::socket.
    void avvia();
    // Requests already accepted run on.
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

    // Read on the listener's threads: set before avvia(), never after.
    InterfaceInfo interfacce = InterfaceInfo::system();
    std::optional<Crypto::SigningKey> identita;

  private:
    struct Domanda;
    struct Arrivo;

    explicit AscoltatoreSchermo(Durate durate);
    void smista(std::shared_ptr<Presa> presa, const std::string& fonte,
                std::chrono::steady_clock::time_point accettata); // on coda_
    void notifica(std::string testo) const;
    void notificaOccupato(const std::string& fonte, std::uint8_t ruolo, const std::string& nome);
    bool prendiOccupato();

    static void servi(const std::shared_ptr<AscoltatoreSchermo>& ascoltatore,
                      const std::shared_ptr<Arrivo>& arrivo);
    static void presenta(const std::shared_ptr<Domanda>& domanda);
    static void decidi(const std::shared_ptr<Domanda>& domanda, DecisioneSchermo decisione);
    static bool concludi(const std::shared_ptr<Domanda>& domanda, bool si, SalutoSchermo::Motivo motivo,
                         std::optional<std::string> messaggio);
    static void consegna(const std::shared_ptr<Domanda>& domanda, bool si, SalutoSchermo::Motivo motivo);

    const Durate durate_;
    std::shared_ptr<DispatchQueue> coda_;
    std::shared_ptr<Ingresso> ingresso_;

    mutable std::mutex serratura_;
    bool occupato_ = false;
    bool inSessione_ = false;
    std::optional<Atteso> attesoPer_;

    PostiPerFonte postiSaluto_{massimoSaluti, massimoSalutiPerFonte, "Schermo", "saluti"};
    Raffreddamento raffreddamento_;
    Raffreddamento avvisiWiFi_;
    Raffreddamento avvisiOccupato_;
    Raffreddamento righeFallite_;
    std::atomic<std::uint64_t> salutiTagliati_{0};
    std::atomic<std::uint64_t> rifiutatiWiFi_{0};
};

} // namespace orvanto
