#pragma once

#include "foundation/network/TipoCollegamento.hpp"
#include "peer/Chiamante.hpp"
#include "peer/DimensioneSchermo.hpp"
#include "peer/Ingresso.hpp"
#include "peer/PostiPerFonte.hpp"
#include "peer/Raffreddamento.hpp"
#include "peer/Saluto.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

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
class Presa;

// The answering side of the control link. Past its Ingresso, it refuses Wi-Fi unless allowed, runs at most 8
// handshakes at once and 2 from one address, each phase within its own deadline, applies the stored decision
// for the peer's key, answers busy while a question or a session holds this machine or while the address
// cools down after a question it caused ended without a yes, claims the one pending request of the process,
// asks the user with the six-digit code, notices a caller that hangs up, answers within the time to decide,
// and on yes hands over a running channel.
//
// Created through crea(); work in flight holds the listener weakly.
// Callbacks and values are set on the main queue before avvia(); every
// callback runs there.
class AscoltatoreControllo : public std::enable_shared_from_this<AscoltatoreControllo> {
  public:
    static constexpr std::size_t massimoSaluti = 8;
    static constexpr std::size_t massimoSalutiPerFonte = 2;
    static constexpr std::size_t massimoInAttesa = Ingresso::massimoInAttesa;
    static constexpr std::size_t massimoInAttesaPerFonte = Ingresso::massimoInAttesaPerFonte;
    static constexpr std::chrono::seconds attesaPrimoByte = Ingresso::attesaPrimoByte;
    // How long accepting rests when the process has no descriptor left.
    static constexpr std::chrono::milliseconds pausaSenzaDescrittori = Ingresso::pausaSenzaDescrittori;
    // The Wi-Fi and busy notices for one address come at most this often.
    static constexpr std::chrono::seconds intervalloAvvisi{10};
    // An address whose question ended without a yes is answered busy for
    // 10 s, doubled for each repeat within 10 minutes, at most 5 minutes.
    static constexpr std::chrono::seconds raffreddamentoIniziale{10};
    static constexpr std::chrono::seconds raffreddamentoMassimo{300};
    static constexpr std::chrono::seconds memoriaRaffreddamento{600};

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

    static std::shared_ptr<AscoltatoreControllo> crea();
    ~AscoltatoreControllo();
    AscoltatoreControllo(const AscoltatoreControllo&) = delete;
    AscoltatoreControllo& operator=(const AscoltatoreControllo&) = delete;

    // Listens on every address at a port the system picks; nothing when
    // already listening. Throws ErroreControllo::socket.
    void avvia();
    // Stops listening; requests already accepted go on to their end.
    void ferma();
    // 0 while stopped.
    std::uint16_t porta() const { return ingresso_->porta(); }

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
    // arrived on: the machine's own
    // unless a test gives a fixture. Read on the listener's queue: set before
    // avvia(), never after.
    InterfaceInfo interfacce = InterfaceInfo::system();
    // The user's time to decide; tests shorten it.
    std::chrono::seconds tempoPerDecidere{Saluto::secondiPerDecidere};
    // The handshake's phase deadlines; tests shorten them. Read by the
    // handshake threads: set before avvia(), never after.
    Chiamante::Attese attese;
    // The identity presented to callers: this machine's unless a test gives
    // another. Read by the handshake threads: set before avvia(), never after.
    std::optional<Crypto::SigningKey> identita;

  private:
    struct Richiesta;

    AscoltatoreControllo();
    void smista(std::shared_ptr<Presa> presa, const std::string& fonte); // on coda_
    void notifica(std::string testo) const;
    void notificaOccupato(const std::string& fonte);
    bool prendiOccupato();

    static void servi(std::shared_ptr<AscoltatoreControllo> ascoltatore, std::shared_ptr<Presa> presa,
                      std::string fonte, TipoCollegamento strada, PostiPerFonte::Posto posto);
    static void chiedi(const std::shared_ptr<Richiesta>& richiesta, bool consentito);
    static void mostra(const std::shared_ptr<Richiesta>& richiesta, AscoltatoreControllo& ascoltatore,
                       const Risposta& risposta);
    static void riagganciato(const std::weak_ptr<Richiesta>& debole, bool chiuso);
    static void concludi(const std::shared_ptr<Richiesta>& richiesta, bool si,
                         std::optional<std::string> testo, std::uint16_t codice);
    // `detto`: the end was already told (cancelled, expired), so a no is not told again as declined.
    static void rispondi(const std::shared_ptr<Richiesta>& richiesta, bool si, std::uint16_t codice,
                         bool detto);

    // Shared with the requests, which may outlive the listener.
    std::shared_ptr<DispatchQueue> coda_;
    std::shared_ptr<Ingresso> ingresso_;

    mutable std::mutex serraturaOccupato_;
    bool occupato_ = false;

    mutable std::mutex serraturaSchermo_;
    DimensioneSchermo schermoMio_;

    PostiPerFonte postiSaluto_{massimoSaluti, massimoSalutiPerFonte, "AscoltatoreControllo", "saluti"};
    Raffreddamento raffreddamento_{raffreddamentoIniziale, raffreddamentoMassimo, memoriaRaffreddamento};
    Raffreddamento avvisiWiFi_{intervalloAvvisi, intervalloAvvisi, intervalloAvvisi};
    Raffreddamento avvisiOccupato_{intervalloAvvisi, intervalloAvvisi, intervalloAvvisi};
    std::atomic<std::uint64_t> rifiutatiWiFi_{0};
};

} // namespace orvanto
