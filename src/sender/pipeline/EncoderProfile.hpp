#pragma once

#include "foundation/network/NetworkInterfaceInfo.hpp"

#include <cstdint>
#include <string>

namespace orvanto {

// Bit rates, frame rate and key-frame interval that the video encoder runs
// with, and the name logs show for them.
struct EncoderProfile {
    std::int64_t bitrate = 0;
    std::int64_t maxBitrate = 0;
    std::int64_t fps = 0;
    std::int64_t gop = 0;
    std::string label;

    // The encoder's starting profile, from the sender settings as they are now.
    static EncoderProfile highBandwidth();
    // For Wi-Fi: fixed values.
    static EncoderProfile wifiTuned();
    // For every other link: the "Intel" settings as they are now, at 30 fps.
    static EncoderProfile intelTuned();

    // A frame rate chosen for one screen can only lower the profile's rate,
    // and never on Wi-Fi, whose profile is already tuned for the link.
    static EncoderProfile conFotogrammiDelloSchermo(const EncoderProfile& profile, std::int64_t scelta,
                                                    NetworkInterfaceKind kind);

    bool operator==(const EncoderProfile&) const = default;
};

} // namespace orvanto
