#include "sender/pipeline/SenderConfig.hpp"

#include "foundation/PrefKeys.hpp"
#include "foundation/PreferencesStore.hpp"
#include "platform/defaults/Defaults.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvanto::SenderConfig {
namespace {

std::int64_t provaFotogrammi() { return PreferencesStore::integer("ORVANTO_PROFILE_FPS", "mittente.provaFotogrammi", 0); }

} // namespace

std::string srcIP() { return PreferencesStore::string("ORVANTO_SRC_IP", PrefKeys::sourceIP, ""); }
std::string destIP() { return PreferencesStore::string("ORVANTO_DEST_IP", PrefKeys::destIP, ""); }
std::int64_t fps() { return PreferencesStore::integer("ORVANTO_FPS", PrefKeys::fps, 30); }
std::int64_t gop() { return PreferencesStore::integer("ORVANTO_GOP", PrefKeys::gop, 15); }
std::int64_t bitrate() { return PreferencesStore::integer("ORVANTO_BITRATE", PrefKeys::bitrate, 60'000'000); }
std::int64_t bitrateMax() { return PreferencesStore::integer("ORVANTO_BITRATE_MAX", PrefKeys::bitrateMax, 100'000'000); }
std::int64_t bitrateIntel() {
    return PreferencesStore::integer("ORVANTO_BITRATE_INTEL", "mittente.bitrateIntel", 60'000'000);
}
std::int64_t bitrateMaxIntel() {
    return PreferencesStore::integer("ORVANTO_BITRATE_MAX_INTEL", "mittente.bitrateMaxIntel", 90'000'000);
}
std::int64_t gopIntel() { return PreferencesStore::integer("ORVANTO_GOP_INTEL", "mittente.gopIntel", 60); }
std::int64_t queueDepth() { return PreferencesStore::integer("ORVANTO_QUEUE_DEPTH", PrefKeys::queueDepth, 3); }

bool includeIdle() {
    if (const char* value = std::getenv("ORVANTO_INCLUDE_IDLE")) return std::string_view(value) == "1";
    return Defaults::standard().boolean("mittente.accettaFotogrammiIdentici");
}

Codec codec() {
    if (const char* value = std::getenv("ORVANTO_CODEC")) {
        std::string lower(value);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (auto chosen = Codec::fromRawValue(lower)) return *chosen;
    }
    if (auto session = codecDiSessione.load()) return *session;
    return Codec::h264;
}

EncoderProfile profile(NetworkInterfaceKind kind) {
    EncoderProfile chosen = kind == NetworkInterfaceKind::wifi ? EncoderProfile::wifiTuned() : EncoderProfile::intelTuned();
    const std::int64_t prova = provaFotogrammi();
    if (prova < 1 || prova > 120 || prova == chosen.fps) return chosen;
    const double scaled = static_cast<double>(prova) * (static_cast<double>(chosen.gop) / static_cast<double>(chosen.fps));
    chosen.gop = std::max<std::int64_t>(1, std::llround(scaled));
    chosen.fps = prova;
    chosen.label += " · ⚠️ PROVA " + std::to_string(prova) + "fps";
    return chosen;
}

bool cavoLimitaA30() { return profile(NetworkInterfaceKind::ethernet).fps < 31; }

std::string_view chiaveNotaFotogrammi() { return "launchwindow.virtual_display.fps.hint"; }

Gradino misuraDelGradino() {
    const std::int64_t index = std::clamp<std::int64_t>(gradinoAttuale.load(), 0, gradini.size() - 1);
    return gradini[static_cast<std::size_t>(index)];
}

std::optional<std::int64_t> gradinoSotto(std::int64_t width, std::int64_t height) {
    for (std::int64_t i = std::max<std::int64_t>(gradinoAttuale.load(), 0) + 1; i < std::ssize(gradini); ++i) {
        const Gradino& rung = gradini[static_cast<std::size_t>(i)];
        if (rung.width < width || rung.height < height) return i;
    }
    return std::nullopt;
}

} // namespace orvanto::SenderConfig
