#pragma once

#include "platform/audio/AudioOutput.hpp"
#include "platform/audio/SystemAudioTap.hpp"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace orvanto {

// A capture device's sound: its source recorded and played on the default
// sink, scaled by a volume that may change while it plays. Between the two
// streams, at most `ritardoMassimo` of sound waits; more is dropped, so a
// source whose clock runs ahead of the sink's stays that close.
class SuonoDispositivo {
public:
    static constexpr std::size_t ritardoMassimo = AudioOutput::frequenza / 10; // frames: 100 ms

    // None when the server cannot record `sorgente` or play.
    static std::unique_ptr<SuonoDispositivo> apri(SystemAudioTap& server, const std::string& sorgente,
                                                  const std::atomic<float>& volume);

    // No block is taken and nothing rendered once it returns.
    ~SuonoDispositivo();
    SuonoDispositivo(const SuonoDispositivo&) = delete;
    SuonoDispositivo& operator=(const SuonoDispositivo&) = delete;

private:
    explicit SuonoDispositivo(const std::atomic<float>& volume);

    // The record stream's thread.
    void metti(const BloccoIO& blocco);
    // The render thread.
    void rendi(std::uint32_t fotogrammi, std::span<const PianoAudio> piani);

    const std::atomic<float>& volume_;
    // Interleaved stereo frames, one writer and one reader; the counts only grow.
    std::unique_ptr<float[]> anello_;
    std::atomic<std::size_t> scritti_{0};
    std::atomic<std::size_t> letti_{0};
    AudioOutput uscita_;
    std::unique_ptr<FlussoRiproduzione> riproduzione_;
    std::unique_ptr<FlussoRegistrazione> registrazione_;
};

} // namespace orvanto
