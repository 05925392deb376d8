#pragma once

// Inside the input layer only: xcb stays out of its public headers.

#include "platform/input/RawInput.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <xcb/xinput.h>

namespace orvanto {

// Which valuators of one device carry what. The first two are x and y
// unless the device's labels put them elsewhere.
struct Axes {
    struct Scroll {
        std::uint16_t number = 0;
        bool vertical = true;
        // Valuator units per wheel click; negative for reversed scrolling.
        double increment = 1;
    };

    int x = 0;
    int y = 1;
    // Desktop pixels per unit of an absolute x or y (a tablet, a
    // touchscreen, a virtual machine's pointer), whose range the server
    // spreads over the desktop; 0 for a relative one.
    double xScale = 0;
    double yScale = 0;
    std::array<Scroll, 4> scrolls{};
    std::size_t scrollCount = 0;
};

// Device ids of the X server stay far below this; an id beyond it keeps the
// plain layout.
constexpr std::size_t deviceLimit = 256;

// The atoms of the axis labels that say x and y.
struct AxisLabels {
    xcb_atom_t relX = 0, relY = 0, absX = 0, absY = 0;
};

using AxesTable = std::array<Axes, deviceLimit>;

// Where an absolute device was at its last motion, in its units, and when.
struct LastPosition {
    std::optional<double> x, y;
    std::uint32_t time = 0;
};

using PositionsTable = std::array<LastPosition, deviceLimit>;

// A device's motion this long after its last one starts again: a pen put
// down, a new touch.
constexpr std::uint32_t newContact = 200;

// Every device's axes from an XIQueryDevice answer, on a desktop of that
// size in pixels.
AxesTable axesOf(const xcb_input_xi_query_device_reply_t* devices, const AxisLabels& labels, double desktopWidth,
                 double desktopHeight);

// Fills the motion fields of `event` from the processed valuators of a raw
// event: one value for each bit set in its mask, in bit order. Absolute x
// and y become the move from the device's `last` position, which they
// update; none on a new contact.
void readValuators(const xcb_input_raw_button_press_event_t* raw, const Axes& axes, LastPosition& last,
                   RawEvent& event);

} // namespace orvanto
