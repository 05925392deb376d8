#include "foundation/stream/CursorOverlayConfig.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace orvanto::CursorOverlayConfig {

bool enabledBy(std::optional<std::string_view> value) {
    if (!value) return true;
    const auto first = value->find_first_not_of(" \t");
    if (first == std::string_view::npos) return true;
    const auto last = value->find_last_not_of(" \t");
    std::string word(value->substr(first, last - first + 1));
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    constexpr std::array<std::string_view, 4> offWords{"0", "false", "no", "off"};
    return std::find(offWords.begin(), offWords.end(), word) == offWords.end();
}

bool isEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("ORVANTO_CURSOR_OVERLAY");
        return enabledBy(value ? std::optional<std::string_view>(value) : std::nullopt);
    }();
    return enabled;
}

} // namespace orvanto::CursorOverlayConfig
