#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace orvanto {

// The largest sides a peer may declare, in pixels; the virtual display's
// custom modes have the same bounds.
inline constexpr std::int64_t larghezzaMassimaDichiarata = 8192;
inline constexpr std::int64_t altezzaMassimaDichiarata = 8192;

// Readers of the TXT values in which a receiver declares its panel ("pan")
// and how many size choices it offers ("gr"). Both take the raw value, none
// when the record lacks the key.

// (width, height) from "<width>x<height>", each finite, above 1 and at most
// the largest side a peer may declare; values over 64 bytes are refused unread.
std::optional<std::pair<double, double>> schermoDaTXT(std::optional<std::span<const std::uint8_t>> value);

// 2 or 3 from a decimal integer with an optional sign; none otherwise.
std::optional<int> scalaDaTXT(std::optional<std::span<const std::uint8_t>> value);

} // namespace orvanto
