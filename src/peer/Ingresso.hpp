#pragma once

#include "peer/PostiPerFonte.hpp"
#include "platform/dispatch/ReadSource.hpp"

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

namespace orvanto {

class DispatchQueue;
class Presa;

// The front door of a TCP listener: accepts at once on every address at a
// port the system picks, rests when the process has no descriptor left, and
// waits for each connection's first byte (at most 3 s; at most 64
// connections at once and 8 from one address, all watched together so that
// none delays the next accept; when all are waiting, one from an address
// waiting with none closes the oldest of the address waiting with most). A
// connection that speaks goes to `arrivo` on the queue, blocking again; one
// that stays silent or hangs up goes without a word. The listening socket
// keeps each connection's arrival interface (see stradaDiArrivo).
//
// Created through crea(); work in flight holds it weakly.
class Ingresso : public std::enable_shared_from_this<Ingresso> {
  public:
    static constexpr std::size_t massimoInAttesa = 64;
    static constexpr std::size_t massimoInAttesaPerFonte = 8;
    static constexpr std::chrono::seconds attesaPrimoByte{3};
    static constexpr std::chrono::milliseconds pausaSenzaDescrittori{100};

    // Runs on the queue with the socket, the caller's dotted address and
    // when the connection was accepted.
    using Arrivo = std::function<void(std::shared_ptr<Presa> presa, const std::string& fonte,
                                      std::chrono::steady_clock::time_point accettata)>;
    // The system call that failed and its error number.
    struct Fallimento {
        const char* chiamata;
        int errore;
    };
    struct Conti {
        std::uint64_t troppiInAttesa = 0;
        std::uint64_t troppiInAttesaDaFonte = 0;
        std::uint64_t senzaDescrittori = 0;
    };

    // `tag` names the log lines.
    static std::shared_ptr<Ingresso> crea(std::shared_ptr<DispatchQueue> coda, std::string tag,
                                          Arrivo arrivo);
    ~Ingresso();
    Ingresso(const Ingresso&) = delete;
    Ingresso& operator=(const Ingresso&) = delete;

    // Nothing when already listening.
    std::optional<Fallimento> avvia();
    // Connections already past the door go on.
    void ferma();
    // 0 while stopped.
    std::uint16_t porta() const { return porta_; }
    Conti conti() const;

  private:
    struct InAttesa;

    Ingresso(std::shared_ptr<DispatchQueue> coda, std::string tag, Arrivo arrivo);
    void guarda(std::uint64_t generazione); // any thread
    void accetta(int fdAscolto);            // on coda_
    void pausa();                           // on coda_
    void primoByte(std::uint64_t numero);   // on coda_

    std::shared_ptr<DispatchQueue> coda_;
    std::string tag_;
    Arrivo arrivo_;
    std::atomic<std::uint16_t> porta_{0};

    // The listening socket, and the watch on a duplicate of it, which a lack
    // of descriptors pauses; a new start or a stop makes a new generation.
    mutable std::mutex serratura_;
    int ascolto_ = -1;
    std::unique_ptr<ReadSource> sorgente_;
    std::uint64_t generazione_ = 0;

    std::map<std::uint64_t, std::unique_ptr<InAttesa>> inAttesa_; // on coda_
    std::uint64_t prossimo_ = 0;                                  // on coda_
    PostiPerFonte posti_;                                         // taken and cut on coda_
    std::atomic<std::uint64_t> senzaDescrittori_{0};
};

// A listener's queue, shared with its requests. Its last holder may be work
// running on it (a deadline, a watch): it then ends on the main queue, where
// its thread can be joined.
std::shared_ptr<DispatchQueue> codaDiAscolto(const char* nome);

// Watches a duplicate of a connected socket on `coda` while the caller
// waits for an answer: `esito(true)` when it hangs up (end of stream or an
// error), `esito(false)` when it speaks instead, which makes the watch
// pointless. None when no duplicate or watch can be made.
std::optional<ReadSource> guardaRiaggancio(DispatchQueue& coda, int fd,
                                           std::function<void(bool riagganciato)> esito);

// The cut of a handshake's place: shuts a duplicate of the socket down, so
// it may come while the holder reads, or after it closed its own descriptor.
// None when no duplicate can be made: that place is never taken.
PostiPerFonte::Sfratto sfrattoDi(int fd);

} // namespace orvanto
