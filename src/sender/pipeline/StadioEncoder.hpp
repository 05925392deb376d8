#pragma once

#include "platform/dispatch/Clock.hpp"
#include "platform/video/SampleBuffer.hpp"
#include "sender/pipeline/EncoderProfile.hpp"
#include "sender/pipeline/VideoEncoder.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace orvanto {

// The encoder stage of the sender: creates the encoder lazily from the first
// admitted frame, sized to what the capture really delivers; walks down the
// capture-size ladder when the encoder refuses a size; gives the session up
// after one failed attempt with no smaller size left; otherwise hands every
// frame to the newest-frame pump in front of the encoder. A density change
// throws the encoder away, and the next frame after a short grace makes a
// new one at the new size.
//
// consegnaFotogramma() runs on the capture queue; the restart and the
// tear-down may come from any thread. The slots shared between them are
// under one lock, never held across encode, stop or the encoder's creation,
// and a new encoder is made only after the previous one's stop() returned.
class StadioEncoder : public std::enable_shared_from_this<StadioEncoder> {
public:
    // The newest-frame pump in front of the encoder.
    struct Pompa {
        std::function<void(const SampleBuffer&)> offer;
        std::function<void()> annulla;
        std::function<std::int64_t()> prendiSostituiti;
    };

    struct Dipendenze {
        Clock* clock = nullptr;
        // Whether the pipeline runs now. A tear-down takes it down before it
        // stops the stage: read with the other admission checks, it keeps a
        // frame admitted across the tear-down from making an encoder.
        std::function<bool()> pipelineAvviata;
        std::function<std::shared_ptr<VideoEncoder>(std::int32_t width, std::int32_t height)> creaEncoder;
        // The session's profile as it stands now.
        std::function<EncoderProfile()> profilo;
        // Where the encoded frames go (the framer).
        VideoEncoder::EncodedHandler uscita;
        // A pump whose consumer is `consuma`, draining on the encode queue.
        std::function<Pompa(std::function<void(const SampleBuffer&)> consuma)> creaPompa;
        // Asks the capture to follow the ladder's new rung; `fatto` runs once
        // it answered, whatever the answer, on any thread.
        std::function<void(std::function<void()> fatto)> riconfiguraCattura;
        // No smaller size left: the session ends (posted to the main queue by the owner).
        std::function<void()> rinuncia;
        std::function<void(std::string_view)> registra;
    };

    static constexpr double encoderRestartGracePeriod = 0.3;

    static std::shared_ptr<StadioEncoder> create(Dipendenze dipendenze);

    StadioEncoder(const StadioEncoder&) = delete;
    StadioEncoder& operator=(const StadioEncoder&) = delete;

    void consegnaFotogramma(const SampleBuffer& frame);
    void restartEncoderForDensityChange();
    // The engine's tear-down: encoder stopped, every flag clear, and the pump
    // cancelled unless the next session is to offer its frames to it.
    void ferma(bool anchePompa = true);

    std::shared_ptr<VideoEncoder> encoder() const;
    bool encoderCreationFailed() const;
    // Read and reset by the statistics report.
    std::int64_t prendiScartatiNonPronto();
    bool prendiEncoderSostituito();
    std::int64_t prendiSostituitiPompa();

private:
    explicit StadioEncoder(Dipendenze dipendenze);

    // `generazione`: the restarts and tear-downs counted when the frame was admitted.
    void creaEncoder(const SampleBuffer& frame, std::uint64_t generazione);
    void offri(const SampleBuffer& frame);
    void registra(std::string_view testo) const;

    Dipendenze d_;

    mutable std::mutex mutex_;
    std::shared_ptr<VideoEncoder> encoder_;
    std::optional<Pompa> encodePump_;
    bool encoderCreationFailed_ = false;
    bool ripiegoTettoInCorso_ = false;
    // An encoder is being stopped: no new one until its stop() returned.
    int fermateInCorso_ = 0;
    // Moved by every restart and tear-down: an encoder made across one is of the old raster.
    std::uint64_t cambi_ = 0;
    std::optional<Clock::TimePoint> encoderRestartAt_;
    std::int64_t scartatiPerEncoderNonPronto_ = 0;
    bool encoderSostituitoNellaFinestra_ = false;
};

} // namespace orvanto
