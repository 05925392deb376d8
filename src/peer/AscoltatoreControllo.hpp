#pragma once

#include "peer/Accoglienza.hpp"
#include "peer/Chiamante.hpp"
#include "peer/DimensioneSchermo.hpp"
#include "peer/Ingresso.hpp"
#include "peer/Saluto.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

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

// The answering side of the control link, on an Accoglienza: its handshake
// is the control one, each phase within its own deadline; it applies the
// stored decision for the peer's key (an allowed peer is answered yes
// without a question), asks the user with the six-digit code otherwise, and
// on yes hands over a running channel.
//
// Created through crea(); work in flight holds the listener weakly.
// Callbacks and values are set on the main queue before avvia(); every
// callback runs there.
class AscoltatoreControllo : public std::enable_shared_from_this<AscoltatoreControllo> {
  public:
    static constexpr std::size_t massimoSaluti = Accoglienza::massimoSaluti;
    static constexpr std::size_t massimoSalutiPerFonte = Accoglienza::massimoSalutiPerFonte;
    static constexpr std::size_t massimoInAttesa = Ingresso::massimoInAttesa;
    static constexpr std::size_t massimoInAttesaPerFonte = Ingresso::massimoInAttesaPerFonte;
    static constexpr std::chrono::seconds attesaPrimoByte = Ingresso::attesaPrimoByte;
    // How long accepting rests when the process has no descriptor left.
    static constexpr std::chrono::milliseconds pausaSenzaDescrittori = Ingresso::pausaSenzaDescrittori;

    // Every time the listener keeps and the clock it reads them on; tests
    // shorten them and bring their own clock.
    using Durate = Accoglienza::Limiti;

    using Risposta = std::function<void(bool)>;

    struct Conti {
        std::uint64_t troppiSaluti = 0;          // closed: 8 handshakes were running
        std::uint64_t troppiSalutiDaFonte = 0;   // closed: 2 from the same address were running
        std::uint64_t troppiInAttesa = 0;        // closed: 64 first bytes were awaited
        std::uint64_t troppiInAttesaDaFonte = 0; // closed: 8 from the same address were awaited
        std::uint64_t senzaDescrittori = 0;      // accepts that failed for want of descriptors
        std::uint64_t rifiutatiWiFi = 0;
        std::size_t salutiInCorso = 0;
    };

    static std::shared_ptr<AscoltatoreControllo> crea(Durate durate = {});
    AscoltatoreControllo(const AscoltatoreControllo&) = delete;
    AscoltatoreControllo& operator=(const AscoltatoreControllo&) = delete;

    // Listens on every address at a port the system picks; nothing when
    // already listening. Throws ErroreControllo::socket.
    void avvia();
    // Stops listening; requests already accepted go on to their end, but
    // none reaches the user any more: each is answered no.
    void ferma();
    // 0 while stopped.
    std::uint16_t porta() const;

    // Busy: a question is on screen, a session runs, or the owner dials out.
    // The owner sets it around those; the listener sets it when a verified
    // request reaches the question, and clears it wherever that request ends
    // without a channel. Handshakes in progress never set it.
    bool occupato() const;
    void occupato(bool valore);
    Conti conti() const;

    // The peer's name, its identity key, the six-digit code, and the
    // closure that takes the user's answer once (any thread; later calls
    // are ignored).
    std::function<void(const std::string& nome, const std::vector<std::uint8_t>& chiave,
                       const std::string& codice, Risposta risposta)>
        suRichiesta;
    std::function<void(std::shared_ptr<CanaleControllo>)> suCanale;
    // Notices of refused, failed, expired and cancelled requests.
    std::function<void(const std::string&)> suErrore;
    // Sent in every answer; a caller refuses a yes without a size. Any
    // thread, at any time: the screen may change while the listener runs.
    DimensioneSchermo schermoMio() const;
    void schermoMio(DimensioneSchermo schermo);
    // Whether a request may arrive over Wi-Fi; none or false refuses it.
    // Called on the listener's queue: set before avvia(), never after.
    std::function<bool()> ammetteWiFi;
    // A question ended without the user's answer (expired, or the caller hung up).
    std::function<void()> suRichiestaDecaduta;

    // The interfaces that tell the link kind of the interface a connection
    // arrived on: the machine's own unless a test gives a fixture. Read from
    // avvia() on: set before it, never after.
    InterfaceInfo interfacce = InterfaceInfo::system();
    // The handshake's phase deadlines; tests shorten them. Read by the
    // handshake threads: set before avvia(), never after.
    Chiamante::Attese attese;
    // The identity presented to callers: this machine's unless a test gives
    // another. Read from avvia() on: set before it, never after.
    std::optional<Crypto::SigningKey> identita;

  private:
    AscoltatoreControllo() = default;
    Accoglienza::Funzione funzione(const Durate& durate);
    void chiedi(Accoglienza::Domanda domanda);
    void avvisa(Accoglienza::Avviso avviso, const Accoglienza::Altrui* altrui, const std::string& dettaglio);
    void notifica(const std::string& testo) const;

    std::shared_ptr<Accoglienza> accoglienza_;

    mutable std::mutex serratura_;
    DimensioneSchermo schermoMio_; // under serratura_
};

} // namespace orvanto
