#pragma once

// For the X11 backends of the platform layers only: it brings in xcb.

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace orvanto {

// The top-level windows that no monitor shows once one of them goes. X11
// window managers often leave such windows where they were, out of reach,
// or push them just onto an edge; they are found while the monitor is still
// on and moved onto the main monitor afterwards.
class FinestreSpiaggiate {
public:
    struct Rettangolo {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    // The windows that none of `restanti` meets, as drawn (frame included).
    static FinestreSpiaggiate trova(xcb_connection_t* connessione, xcb_window_t radice,
                                    const std::vector<Rettangolo>& restanti);

    // Each centred on `principale`: asked of the window manager
    // (_NET_MOVERESIZE_WINDOW to the root) when one runs, else moved itself.
    void riporta(const Rettangolo& principale) const;
    std::size_t quante() const { return finestre_.size(); }

private:
    struct Finestra {
        xcb_window_t id = XCB_NONE;
        Rettangolo cornice;
    };

    xcb_connection_t* connessione_ = nullptr;
    xcb_window_t radice_ = XCB_NONE;
    bool gestore_ = false;
    std::vector<Finestra> finestre_;
};

} // namespace orvanto
