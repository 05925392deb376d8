#pragma once

#include <QSize>

// The layout constants of the pairing and control windows, in points (one
// logical pixel each). The screen-extension and file-transfer windows take
// them too, so that every window of the application looks alike.
namespace orvanto::PCMetrics {

inline constexpr QSize windowSize{660, 700};
inline constexpr QSize minWindowSize{660, 600};
inline constexpr int padding = 20;
inline constexpr int topInset = 18;
inline constexpr int bottomInset = 16;
inline constexpr int statusRowHeight = 41;
// Also the least height of one-line rows like it.
inline constexpr int warningRowHeight = 44;
inline constexpr int decidedBandHeight = 49;
inline constexpr int headerSpacing = 13;
inline constexpr int compactSpacing = 14;
// Between the status row and a warning row under it; `sectionSpacing` when
// none shows.
inline constexpr int warningRowGap = 8;
inline constexpr int innerSpacing = 16;
inline constexpr int sectionSpacing = 18;
inline constexpr int logHeaderGap = 8;
inline constexpr int rowCardRadius = 9;
inline constexpr int cardRadius = 12;
inline constexpr QSize digitSize{56, 72};
inline constexpr int digitSpacing = 9;
inline constexpr QSize screenTileSize{52, 34};

} // namespace orvanto::PCMetrics
