#include "sender/pipeline/EncoderProfile.hpp"

#include "sender/pipeline/SenderConfig.hpp"

namespace orvanto {

EncoderProfile EncoderProfile::highBandwidth() {
    return {SenderConfig::bitrate(), SenderConfig::bitrateMax(), SenderConfig::fps(), SenderConfig::gop(),
            "high-bandwidth"};
}

EncoderProfile EncoderProfile::wifiTuned() { return {6'000'000, 9'000'000, 24, 24, "wifi-tuned"}; }

EncoderProfile EncoderProfile::intelTuned() {
    return {SenderConfig::bitrateIntel(), SenderConfig::bitrateMaxIntel(), 30, SenderConfig::gopIntel(), "intel-tuned"};
}

EncoderProfile EncoderProfile::conFotogrammiDelloSchermo(const EncoderProfile& profile, std::int64_t scelta,
                                                         NetworkInterfaceKind kind) {
    if (scelta <= 0 || scelta >= profile.fps || kind == NetworkInterfaceKind::wifi) return profile;
    EncoderProfile lowered = profile;
    lowered.fps = scelta;
    lowered.label += " · " + std::to_string(scelta) + " fps (scelta per questo schermo)";
    return lowered;
}

} // namespace orvanto
