#pragma once

#include "audio/CuscinettoAudio.hpp"
#include "foundation/stream/PacchettoAudioAperto.hpp"

#include <array>
#include <cstdint>
#include <mutex>

namespace orvanto {

// The mailbox between the player's network queue, which opens packets, and
// the render thread, which must never wait: a ring of up to 64 packets and
// the jitter buffer's state as last published by the render side. Writers
// and readers wait for the lock; the render side only tries it.
class CassettaAudio {
public:
    static constexpr int capienza = 64;

    struct Lettura {
        CuscinettoAudio::Conti conti;
        bool suona = false;
        double mediaMs = 0;
        int bersaglioMs = CuscinettoAudio::bersaglioMinimo * CuscinettoAudio::fotogrammi / 48;
        int senzaPosta = 0;
        int strani = 0;
        int traboccati = 0;

        bool operator==(const Lettura&) const = default;
    };

    // With no render cycle running, keeps the newest 64 and counts the rest.
    void metti(const PacchettoAudioAperto& pacchetto);
    // The jitter buffer is reset by the next render cycle that gets the lock.
    void chiediAzzeramento();
    // Render thread only: false at once when the lock is held.
    bool travasa(CuscinettoAudio& cuscinetto, int senzaPosta, int strani);
    // Any thread but the render thread.
    Lettura leggi() const;

    // For a test that holds the mailbox busy while the render thread runs.
    std::mutex& serratura() { return serratura_; }

private:
    mutable std::mutex serratura_;
    std::array<PacchettoAudioAperto, capienza> coda_{};
    int inizio_ = 0;
    int quanti_ = 0;
    bool azzeramentoChiesto_ = false;
    Lettura lasciato_{};
};

} // namespace orvanto
