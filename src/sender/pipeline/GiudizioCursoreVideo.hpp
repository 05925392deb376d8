#pragma once

#include <string>

// The one-line verdict of the sender's statistics line: does the video keep
// up with the pointer? Every rate is per second over the same window.
namespace orvanto::GiudizioCursoreVideo {

// Share of the pointer's rate that the video must reach to count as following.
inline constexpr double soglia = 0.7;
// Below this pointer rate the hand is still and there is nothing to judge.
inline constexpr double cursoreMinimo = 5.0;

// `tetto`: the frame-rate cap, 0 when there is none.
std::string giudica(bool encoderSostituito, double cursore, double accettati, double codificati, double senzaNovita,
                    double tetto);

} // namespace orvanto::GiudizioCursoreVideo
