#pragma once

#include "platform/audio/AscoltiAudio.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace orvanto {

// Carries the sound server's events from the connection's loop thread to a
// thread of their own, where the listeners run: a listener that takes long
// then never holds up the loop, nor the streams and deadlines it serves.
// One producer thread; putting an event neither waits nor allocates, and a
// full queue drops the event and counts it.
class CodaEventiAudio {
public:
    struct Evento {
        EventoAudio tipo{};
        std::uint32_t indice = 0;
        // 0: every listener of the connection; else only this token's.
        AscoltiAudio::Gettone destinatario = 0;
    };
    using Consegna = std::function<void(const Evento&)>;

    static constexpr std::uint32_t capacita = 256;

    // `consegna` runs on the queue's thread, one event at a time, in order.
    explicit CodaEventiAudio(Consegna consegna);
    // Ends the thread once the event being delivered returns; the ones
    // still queued are dropped.
    ~CodaEventiAudio();

    CodaEventiAudio(const CodaEventiAudio&) = delete;
    CodaEventiAudio& operator=(const CodaEventiAudio&) = delete;

    void metti(const Evento& evento);
    // Events dropped because the queue was full.
    std::uint64_t persi() const { return persi_.load(std::memory_order_relaxed); }

private:
    void giro();

    Consegna consegna_;
    std::array<Evento, capacita> voci_{};
    // Counts that wrap: `capacita` divides 2^32.
    std::atomic<std::uint32_t> scritti_{0};
    std::atomic<std::uint32_t> letti_{0};
    std::atomic<std::uint32_t> sveglia_{0};
    std::atomic<bool> basta_{false};
    std::atomic<std::uint64_t> persi_{0};
    std::thread filo_;
};

} // namespace orvanto
