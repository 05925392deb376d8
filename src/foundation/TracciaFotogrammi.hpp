#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orvanto {

// Where the time of a frame goes: each stage of the frame's road stamps the
// frame's number on CLOCK_MONOTONIC (one clock for both processes on one
// machine, whatever their network namespaces) into a ring of fixed size.
// Stamping takes no lock and allocates nothing, from any thread; once the
// ring is full the oldest stamps give way. The ring is written out as one
// binary file (scripts/traccia reads it): at exit, or on a fatal signal
// that nobody else handles.
//
// File: "ORVTRACE", then u32 version and u32 pid, then 16-byte records of
// u64 nanoseconds, u32 frame number, u32 stage, oldest first; little-endian.
//
// A frame is known by three numbers along its road: the painter's own up to
// the screen (`dipinto`, `vistoDalWatcher`), the capture's up to the
// encoder's input (`dannoVisto` .. `encodeIn`), and the wire's from the
// encoder's output on (`encodeOut` .. `disegnato`). A `numerato` record joins
// the last two: its frame is the wire's number, and in place of nanoseconds
// it holds the capture's number of the same frame.
//
// The steps of a session's start, from the yes to its first frame, are
// stamped after the frames' stages with frame 0: each start has one of each.
class TracciaFotogrammi {
public:
    // In the order a frame passes them; the numbers are the file's.
    enum class Tappa : std::uint32_t {
        dipinto = 0,
        dannoVisto,
        catturato,
        // The capture converts the screen's pixels as it reads them, before
        // the admission sees the picture.
        convertito,
        ammesso,
        encodeIn,
        encodeOut,
        primoInviato,
        ultimoInviato,
        primoRicevuto,
        ultimoRicevuto,
        riassemblato,
        decodeIn,
        decodeOut,
        slotPreso,
        caricato,
        disegnato,
        vistoDalWatcher,
        // Not a stage: the link between a capture's and the wire's number.
        numerato,
        // A start's steps. Whoever waits for the first picture stamps when
        // the wait began (the yes, or a start) and when it saw the picture.
        inizio,
        siRicevuto,
        pipelineAvviata,
        primaConferma,
        uscitaAccesa,
        modoImpostato,
        immagineVista,
    };

    // About four minutes of every stage at 60 frames per second.
    static constexpr std::size_t capacitaPredefinita = std::size_t{1} << 18;
    static constexpr std::uint32_t versioneFile = 2;

    // `capacita` is rounded up to a power of two.
    TracciaFotogrammi(std::string percorso, std::size_t capacita = capacitaPredefinita);
    TracciaFotogrammi(const TracciaFotogrammi&) = delete;
    TracciaFotogrammi& operator=(const TracciaFotogrammi&) = delete;

    void timbra(Tappa tappa, std::uint32_t fotogramma) noexcept;
    void timbra(Tappa tappa, std::uint32_t fotogramma, std::uint64_t nanosecondi) noexcept;

    // Safe in a signal handler. False when the file could not be written whole.
    bool scrivi() const noexcept;

    std::size_t capacita() const { return maschera_ + 1; }
    // Every stamp taken, those overwritten included.
    std::uint64_t timbrati() const { return prossimo_.load(std::memory_order_relaxed); }
    const std::string& percorso() const { return percorso_; }

    // The process's trace, made on first use when ORVANTO_TRACE names a
    // file; null otherwise, and then stamping costs one test.
    static TracciaFotogrammi* delProcesso() noexcept;

private:
    struct Posto {
        // Index + 1 of the stamp held, 0 while it is being written.
        std::atomic<std::uint64_t> numero{0};
        std::atomic<std::uint64_t> nanosecondi{0};
        std::atomic<std::uint64_t> tappaEFotogramma{0};
    };

    const std::string percorso_;
    const std::size_t maschera_;
    const std::unique_ptr<Posto[]> posti_;
    std::atomic<std::uint64_t> prossimo_{0};
};

// One line at each stage of the frame path.
inline void tracciaFotogramma(TracciaFotogrammi::Tappa tappa, std::uint32_t fotogramma) noexcept {
    if (auto* traccia = TracciaFotogrammi::delProcesso()) traccia->timbra(tappa, fotogramma);
}

// One line at each step of a session's start.
inline void tracciaAvvio(TracciaFotogrammi::Tappa passo) noexcept { tracciaFotogramma(passo, 0); }

} // namespace orvanto
