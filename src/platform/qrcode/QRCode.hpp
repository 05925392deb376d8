#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace orvanto::QRCode {

// A QR symbol's modules, row by row, true for dark; `lato` modules a side.
struct Matrice {
    int lato = 0;
    std::vector<bool> moduli;

    bool scuro(int x, int y) const { return moduli[static_cast<std::size_t>(y * lato + x)]; }
};

// The symbol of `testo`'s bytes at error correction level M, the smallest
// version that holds them; none when they do not fit any version.
std::optional<Matrice> codifica(std::string_view testo);

} // namespace orvanto::QRCode
