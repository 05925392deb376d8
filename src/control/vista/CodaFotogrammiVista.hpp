#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvanto {

// The frames waiting to be sent, each a list of ready datagrams. Frames are
// dropped rather than sent late.
struct CodaFotogrammiVista {
    using Pacchetti = std::vector<std::vector<std::uint8_t>>;
    struct Voce {
        std::uint64_t numero = 0;    // the queue's own
        std::uint64_t etichetta = 0; // the caller's, handed back when the frame has left
        bool keyframe = false;
        // Shared: a datagram being sent outlives a drop of its frame.
        std::shared_ptr<const Pacchetti> pacchetti;
        std::size_t prossimo = 0; // the next datagram to send
    };
    struct Esito {
        int scartati = 0;
        // Frames went and no keyframe is left to repair the picture.
        bool serveKeyframe = false;
    };

    std::size_t massimo = 1;
    std::vector<Voce> voci; // oldest first
    std::uint64_t contatore = 0;

    // A frame without datagrams is not taken. Beyond `massimo`, drops among
    // all but the newest: the oldest untouched non-keyframe, else the oldest
    // non-keyframe, else the oldest.
    Esito accoda(Pacchetti pacchetti, bool keyframe, std::uint64_t etichetta);
    bool haKeyframe() const;
};

} // namespace orvanto
