#pragma once

#include <QSize>

// The sizes and spacings of the file-transfer windows, in points (one
// logical pixel each).
namespace orvanto::FTMetrics {

inline constexpr QSize windowSize{720, 672};
inline constexpr QSize minWindowSize{640, 612};
inline constexpr int padding = 20;
inline constexpr int topInset = 18;
inline constexpr int bottomInset = 16;
// The status row's height at rest; the user may drag it taller.
inline constexpr int statusRowHeight = 41;
// The least height of the drop box and of the received log.
inline constexpr int panelMinHeight = 186;
inline constexpr int stripHeight = 34;
inline constexpr int logRowHeight = 32;
inline constexpr int headerSpacing = 14;
inline constexpr int targetSpacing = 14;
inline constexpr int bandSpacing = 10;
inline constexpr int columnsSpacing = 12;
inline constexpr int columnGap = 14;
// The log column is this much wider than the drop column.
inline constexpr double logColumnRatio = 1.15;
inline constexpr int cardRadius = 10;
inline constexpr int rowCardRadius = 9;

} // namespace orvanto::FTMetrics
