#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Helpers of the boxed texts of the diagnostic log, whose box-drawing
// characters are several bytes each: widths count characters (code points).
namespace orvanto::Riquadro {

inline std::string ripetuto(std::string_view pezzo, std::size_t volte) {
    std::string testo;
    testo.reserve(pezzo.size() * volte);
    for (std::size_t i = 0; i < volte; ++i) testo += pezzo;
    return testo;
}

// `testo` padded with spaces to `larghezza` characters.
inline std::string riempito(std::string testo, std::size_t larghezza) {
    const auto caratteri = static_cast<std::size_t>(std::count_if(
        testo.begin(), testo.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    if (caratteri < larghezza) testo.append(larghezza - caratteri, ' ');
    return testo;
}

} // namespace orvanto::Riquadro
