#include "foundation/network/PannelloDaTXT.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <string_view>

namespace orvanto {

namespace {

constexpr std::size_t maxPanelBytes = 64;

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The number must not follow the user's locale: a peer writes "1920.5"
// whatever language either machine speaks.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The whole piece as one C-locale number, with no leading white space. Any
// byte outside ASCII stops the conversion, so text that is not UTF-8 is
// refused here as well.
std::optional<double> wholeNumber(std::string_view piece) {
    if (piece.empty() || isCSpace(piece.front())) return std::nullopt;
    const std::string text(piece);
    char* end = nullptr;
    const double number = strtod_l(text.c_str(), &end, cLocale());
    if (end != text.c_str() + text.size()) return std::nullopt;
    return number;
}

bool panelSide(double side, std::int64_t largest) {
    return std::isfinite(side) && side > 1.0 && side <= static_cast<double>(largest);
}

} // namespace

std::optional<std::pair<double, double>> schermoDaTXT(std::optional<std::span<const std::uint8_t>> value) {
    if (!value || value->size() > maxPanelBytes) return std::nullopt;
    const std::string_view text = asText(*value);
    const auto cut = text.find('x');
    if (cut == std::string_view::npos || text.find('x', cut + 1) != std::string_view::npos) return std::nullopt;
    const auto width = wholeNumber(text.substr(0, cut));
    const auto height = wholeNumber(text.substr(cut + 1));
    if (!width || !height) return std::nullopt;
    if (!panelSide(*width, larghezzaMassimaDichiarata) || !panelSide(*height, altezzaMassimaDichiarata))
        return std::nullopt;
    return std::pair{*width, *height};
}

std::optional<int> scalaDaTXT(std::optional<std::span<const std::uint8_t>> value) {
    if (!value) return std::nullopt;
    std::string_view text = asText(*value);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Leading zeros are allowed; any value too large to hold is no choice count.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (negative || (magnitude != 2 && magnitude != 3)) return std::nullopt;
    return static_cast<int>(magnitude);
}

} // namespace orvanto
