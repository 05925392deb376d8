#pragma once

namespace orvanto {

// Handing out the receiver-only edition. Not built yet: each flow logs one
// line and does nothing.
struct TindroExporter {
    // Whether the flows are built: until then their entries and Ctrl+E
    // show disabled.
    static constexpr bool disponibile = false;
    // Copies the edition onto a USB stick the user picks.
    static void preparaChiavetta();
    // Offers the edition through the desktop's sharing.
    static void esportaInAirDrop();
};

} // namespace orvanto
