#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace orvanto {

// One channel handed to a render call: float samples, `byte` bytes long.
struct PianoAudio {
    float* dati = nullptr;
    std::size_t byte = 0;
};

// The output side of a playback stream: the stream asks for interleaved
// float stereo, the renderer fills separate channels. The channels are
// allocated once here; a request larger than them is rendered in chunks.
// `scrivi` runs on the render thread: it neither waits, allocates nor logs.
class AudioOutput {
public:
    static constexpr int canali = 2;
    static constexpr int frequenza = 48'000;
    static constexpr std::size_t fotogrammiPerPiano = 1'024;

    using Rendi = std::function<void(std::uint32_t fotogrammi, std::span<const PianoAudio> piani)>;

    explicit AudioOutput(Rendi rendi);

    // Writes `fotogrammi` interleaved stereo frames at `uscita`.
    void scrivi(float* uscita, std::size_t fotogrammi);

private:
    Rendi rendi_;
    std::unique_ptr<float[]> sinistro_;
    std::unique_ptr<float[]> destro_;
};

} // namespace orvanto
