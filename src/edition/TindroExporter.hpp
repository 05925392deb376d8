#pragma once

namespace orvanto {

// Handing out the receiver-only edition. Not built yet: each flow logs one
// line and does nothing.
struct TindroExporter {
    // Copies the edition onto a USB stick the user picks.
    static void preparaChiavetta();
    // Offers the edition through the desktop's sharing.
    static void esportaInAirDrop();
};

} // namespace orvanto
