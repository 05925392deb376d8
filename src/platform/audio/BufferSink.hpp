#pragma once

#include "platform/audio/AudioOutput.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanto {

// The test double of the sound server's sink: pulls a period of frames
// from an output, by hand (`tira`) or on its own thread at the real pace,
// and keeps what it got, interleaved.
class BufferSink {
public:
    BufferSink(AudioOutput& uscita, std::size_t fotogrammiPerPeriodo);
    ~BufferSink();

    void tira();
    // One period every fotogrammiPerPeriodo / 48 kHz on a steady clock.
    void avvia();
    void ferma();

    std::vector<float> registrato() const;
    std::size_t fotogrammi() const;
    // Waits until at least `quanti` frames were pulled; false at the deadline.
    bool aspettaFotogrammi(std::size_t quanti, std::chrono::milliseconds limite) const;

private:
    AudioOutput& uscita_;
    const std::size_t periodo_;
    std::vector<float> pezzo_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cambiato_;
    std::vector<float> registrato_;
    bool fermo_ = true;
    std::thread filo_;
};

} // namespace orvanto
