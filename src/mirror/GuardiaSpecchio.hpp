#pragma once

#include "mirror/TelefoniSullaUSB.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace orvanto {

// A mirror window's once-a-second watch: it counts the frames and their
// fingerprints as the frame queue sees them, and tells each second whether
// to restart the capture and whether the device has turned into a ghost
// (listed, silent, gone from the USB bus). What the frame queue writes and
// the watch reads are atomics; everything else is the main thread's.
class GuardiaSpecchio {
  public:
    using Istante = std::chrono::steady_clock::time_point;
    using ContaTelefoni = std::function<TelefoniSullaUSB::Conteggio()>;

    static constexpr std::uint64_t improntaIniziale = 0x14650fb0739d0383ULL;

    struct Esito {
        bool riavvia = false;
        // The ghost began, after this many seconds without frames.
        std::optional<int> fantasmaDa;
        bool fantasmaFinito = false;
    };

    // 64 bytes on the 8 × 8 grid of odd sixteenths of `righe` rows of
    // `larghezza` bytes, `passo` apart; 0 without `base`.
    static std::uint64_t impronta(const std::uint8_t* base, std::ptrdiff_t passo, int larghezza, int righe);

    // The frame queue: one frame of that fingerprint.
    void fotogramma(std::uint64_t impronta);

    // The main thread, once a second. `conSessione`: a capture runs;
    // `sparito`: the device has left the list, so no ghost check.
    Esito ogniSecondo(Istante adesso, bool sparito, bool conSessione, const ContaTelefoni& contaTelefoni);

    // A capture has started: its counts begin again.
    void catturaAvviata();
    // Left or back in the device list: no ghost, and when back, its counts anew.
    void sparito();
    void tornato();

    bool fantasma() const { return fantasma_; }
    int fotogrammiAlSecondo() const { return fotogrammiAlSecondo_; }

  private:
    // Written on the frame queue.
    std::atomic<int> fotogrammi_{0};
    std::atomic<std::uint64_t> ultimaImpronta_{0};
    std::atomic<int> fotogrammiUguali_{0};

    int fotogrammiAlSecondo_ = 0;
    int secondiFermi_ = 0;
    int secondiUguali_ = 0;
    bool riavviatoPerImmagineFerma_ = false;
    std::optional<Istante> ultimoRiavvio_;
    bool fantasma_ = false;
    int secondiSenzaFotogrammi_ = 0;
    int lettureSenzaTelefoni_ = 0;
};

} // namespace orvanto
