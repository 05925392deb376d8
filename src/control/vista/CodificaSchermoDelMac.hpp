#pragma once

#include "platform/video/PixelBuffer.hpp"
#include "platform/video/VideoEncoderBackend.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <variant>

namespace orvanto {

// Compresses the screen view's pictures for live viewing: no reordering, a
// bounded keyframe interval, an average rate with a hard one-second limit
// that may change while the stream runs, keyframes on request. Each output
// is one Annex B picture, parameter sets in front of every keyframe.
//
// Threads: prepara() and ferma() on the engine's start and tear-down,
// codifica() on its encode queue, cambiaBanda() and chiediKeyframe() from
// any thread. The lock is never held while the backend or the output runs,
// so the output may call back into the engine.
class CodificaSchermoDelMac final : public std::enable_shared_from_this<CodificaSchermoDelMac> {
  public:
    struct Errore {
        struct Creazione {
            int stato = 0;
            bool operator==(const Creazione&) const = default;
        };
        // A setting the encoder refused, by the option's name.
        struct Impostazione {
            std::string chiave;
            int stato = 0;
            bool operator==(const Impostazione&) const = default;
        };
        struct Preparazione {
            int stato = 0;
            bool operator==(const Preparazione&) const = default;
        };
        std::variant<Creazione, Impostazione, Preparazione> caso;

        static Errore da(const VideoEncoderBackend::Failure& guasto);
        std::string descrizione() const;
        bool operator==(const Errore&) const = default;
    };

    using Uscita = std::function<void(std::span<const std::uint8_t> byte, bool keyframe)>;
    using FabbricaBackend = std::function<std::unique_ptr<VideoEncoderBackend>(
        const VideoEncoderBackend::Settings&, VideoEncoderBackend::OutputHandler, VideoEncoderBackend::Failure&)>;

    // The outputs hold the encoder weakly, so it lives in a shared_ptr.
    static std::shared_ptr<CodificaSchermoDelMac> crea(int larghezza, int altezza, bool hevc,
                                                       FabbricaBackend fabbrica = VideoEncoderBackend::create);

    // The settings one start asks of the backend; `banda` in bits per second.
    static VideoEncoderBackend::Settings impostazioni(int larghezza, int altezza, bool hevc, std::int64_t banda,
                                                      int fotogrammi, double intervalloKeyframe);

    CodificaSchermoDelMac(const CodificaSchermoDelMac&) = delete;
    CodificaSchermoDelMac& operator=(const CodificaSchermoDelMac&) = delete;

    // Throws Errore.
    void prepara(std::int64_t banda, int fotogrammi, double intervalloKeyframe, Uscita uscita);
    void codifica(std::shared_ptr<const PixelBuffer> immagine, bool forzaKeyframe);
    void chiediKeyframe();
    void cambiaBanda(std::int64_t banda);
    void ferma();

  private:
    CodificaSchermoDelMac(int larghezza, int altezza, bool hevc, FabbricaBackend fabbrica);
    void uscitaSessione(std::uint64_t numeroSessione, const VideoEncoderBackend::Output& uscita);

    const int larghezza_;
    const int altezza_;
    const bool hevc_;
    const FabbricaBackend fabbrica_;

    // Guards everything below.
    std::mutex serratura_;
    std::shared_ptr<VideoEncoderBackend> sessione_;
    // Outputs of a session that was replaced or stopped are not this one's.
    std::uint64_t numeroSessione_ = 0;
    VideoEncoderBackend::Settings impostazioni_;
    bool keyframeChiesto_ = false;
    Uscita uscita_;
    std::int64_t usciti_ = 0;
    std::int64_t keyframe_ = 0;
    std::int64_t byte_ = 0;
    std::int64_t rifiutati_ = 0;
};

} // namespace orvanto
