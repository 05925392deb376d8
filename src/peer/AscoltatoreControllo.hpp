#pragma once

#include "peer/DimensioneSchermo.hpp"
#include "peer/Saluto.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class CanaleControllo;
class DispatchQueue;
class Presa;
class ReadSource;

// The answering side of the control link. For each connection it waits
// for the first byte (at most 3 s, at most 64 connections at once, all
// watched together so that none delays the next accept), refuses Wi-Fi
// unless allowed, refuses at once beyond 8 handshakes in progress, refuses
// a busy machine after a full handshake, applies the stored decision for
// the peer's key, claims the one pending request of the process, asks the
// user with the six-digit code, notices a caller that hangs up, answers
// within the time to decide, and on yes hands over a running channel.
//
// Created through crea(); work in flight holds the listener weakly.
// Callbacks and values are set on the main queue before avvia(); every
// callback runs there.
class AscoltatoreControllo : public std::enable_shared_from_this<AscoltatoreControllo> {
  public:
    static constexpr std::size_t massimoSaluti = 8;
    static constexpr std::size_t massimoInAttesa = 64;
    static constexpr std::chrono::seconds attesaPrimoByte{3};

    using Risposta = std::function<void(bool)>;

    struct Conti {
        std::uint64_t troppiSaluti = 0;   // closed because 8 handshakes were running
        std::uint64_t troppiInAttesa = 0; // closed because 64 first bytes were awaited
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
    std::uint16_t porta() const { return porta_; }

    // Busy: a request is being served, a session runs, or the owner dials
    // out. The owner sets it around those; the listener sets it for each
    // request it serves and clears it wherever that ends without a channel.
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
    // Sent in every answer; a caller refuses a yes without a size.
    DimensioneSchermo schermoMio;
    // Whether a request may arrive over Wi-Fi; none or false refuses it.
    std::function<bool()> ammetteWiFi;
    // A question ended without the user's answer (expired, or the caller hung up).
    std::function<void()> suRichiestaDecaduta;

    // The interfaces that tell a connection's link kind: the machine's own
    // unless a test gives a fixture.
    InterfaceInfo interfacce = InterfaceInfo::system();
    // The user's time to decide; tests shorten it.
    std::chrono::seconds tempoPerDecidere{Saluto::secondiPerDecidere};

  private:
    struct Richiesta;
    struct InAttesa;

    AscoltatoreControllo();
    void accetta(int fdAscolto);               // on coda_
    void primoByte(std::uint64_t numero);      // on coda_
    void smista(std::shared_ptr<Presa> presa); // on coda_
    void salutoFinito();
    void notifica(std::string testo) const;

    static void servi(std::shared_ptr<AscoltatoreControllo> ascoltatore, std::shared_ptr<Presa> presa);
    static void rifiutaOccupato(std::shared_ptr<AscoltatoreControllo> ascoltatore,
                                std::shared_ptr<Presa> presa);
    static void chiedi(const std::shared_ptr<Richiesta>& richiesta, bool consentito);
    static void riagganciato(const std::weak_ptr<Richiesta>& debole, int copia);
    static void concludi(const std::shared_ptr<Richiesta>& richiesta, bool si,
                         std::optional<std::string> testo, std::uint16_t codice);
    static void rispondi(const std::shared_ptr<Richiesta>& richiesta, bool si, std::uint16_t codice);

    // Shared with the requests, which may outlive the listener.
    std::shared_ptr<DispatchQueue> coda_;
    std::unique_ptr<ReadSource> sorgente_;
    std::uint16_t porta_ = 0;

    mutable std::mutex serraturaOccupato_;
    bool occupato_ = false;

    std::map<std::uint64_t, std::unique_ptr<InAttesa>> inAttesa_; // on coda_
    std::uint64_t prossimo_ = 0;                                  // on coda_
    std::atomic<std::size_t> salutiInCorso_{0};
    std::atomic<std::uint64_t> troppiSaluti_{0};
    std::atomic<std::uint64_t> troppiInAttesa_{0};
    std::atomic<bool> affollamentoAnnotato_{false};
};

} // namespace orvanto
