#pragma once

#include "mirror/GuardiaSpecchio.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct SwsContext;

namespace orvanto {

class ImmagineCattura;

// A picture in 32-bit BGRA (Qt's ARGB32 on this machine's byte order).
struct ImmagineSpecchio {
    int larghezza = 0;
    int altezza = 0;
    int passo = 0;
    std::vector<std::uint8_t> pixel;
};

// The frame queue's half of a mirror window: each decoded picture counted
// and fingerprinted for the watch, scaled to the picture area into a
// newest-image slot, and, at most once a second, kept whole as the still.
// The window reads the slot and the still on the main thread; each has its
// own lock. It never touches the window, so a session may outlive it.
class FotogrammiSpecchio {
  public:
    using Istante = std::chrono::steady_clock::time_point;
    // libswscale's flags for every scaling of the mirror.
    static const int opzioniScala;

    struct Novita {
        // The picture's pixel size changed (or is known for the first time).
        std::optional<std::pair<int, int>> misura;
        // A live picture waits and no repaint has been asked for it yet.
        bool ridisegna = false;
        bool foto = false;
    };

    FotogrammiSpecchio() = default;
    ~FotogrammiSpecchio();
    FotogrammiSpecchio(const FotogrammiSpecchio&) = delete;
    FotogrammiSpecchio& operator=(const FotogrammiSpecchio&) = delete;

    // The frame queue, for every picture.
    Novita elabora(const ImmagineCattura& immagine, Istante adesso);

    // The main thread: the picture area's size in pixels (none: nothing scaled).
    void impostaMisuraVoluta(int larghezza, int altezza);
    // The newest live picture, if one came since the last call; a repaint
    // may be asked again from here on.
    std::shared_ptr<const ImmagineSpecchio> prendiViva();
    std::shared_ptr<const ImmagineSpecchio> foto() const;

    GuardiaSpecchio guardia;

    static std::uint64_t impronta(const ImmagineCattura& immagine);

  private:
    std::shared_ptr<ImmagineSpecchio> scala(const ImmagineCattura& immagine, int larghezza, int altezza,
                                            SwsContext*& contesto);

    // The frame queue's own.
    std::optional<std::pair<int, int>> misura_;
    std::optional<Istante> ultimaFotoTenuta_;
    SwsContext* scalaViva_ = nullptr;
    SwsContext* scalaFoto_ = nullptr;

    mutable std::mutex casella_;
    std::pair<int, int> voluta_{0, 0};
    std::shared_ptr<const ImmagineSpecchio> viva_;
    bool ridisegnoChiesto_ = false;

    mutable std::mutex fotoBloccata_;
    std::shared_ptr<const ImmagineSpecchio> foto_;
};

} // namespace orvanto
