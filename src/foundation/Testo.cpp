#include "foundation/Testo.hpp"

#include <algorithm>
#include <cstdint>

namespace orvanto::Testo {

bool utf8Valido(std::string_view testo) {
    std::size_t i = 0;
    while (i < testo.size()) {
        const auto b = static_cast<unsigned char>(testo[i]);
        std::size_t seguito = 0;
        std::uint32_t punto = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            seguito = 1, punto = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            seguito = 2, punto = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            seguito = 3, punto = b & 0x07;
        } else {
            return false;
        }
        if (i + seguito >= testo.size()) return false;
        for (std::size_t k = 1; k <= seguito; ++k) {
            const auto c = static_cast<unsigned char>(testo[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            punto = (punto << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((seguito == 2 && punto < 0x800) || (seguito == 3 && punto < 0x10000) || punto > 0x10FFFF ||
            (punto >= 0xD800 && punto <= 0xDFFF))
            return false;
        i += seguito + 1;
    }
    return true;
}

std::string senzaControlli(std::string_view testo) {
    std::string pulito;
    pulito.reserve(testo.size());
    for (char c : testo) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) pulito.push_back(c);
    }
    return pulito;
}

namespace {

bool daTogliere(std::uint32_t punto) {
    return punto < 0x20 || (punto >= 0x7F && punto <= 0x9F) || punto == 0x061C || punto == 0x200B ||
           punto == 0x200E || punto == 0x200F || (punto >= 0x202A && punto <= 0x202E) || punto == 0x2060 ||
           (punto >= 0x2066 && punto <= 0x2069) || punto == 0xFEFF;
}

} // namespace

std::string perMostrare(std::string_view testo) {
    std::string pulito;
    pulito.reserve(testo.size());
    std::size_t i = 0;
    while (i < testo.size()) {
        const auto b = static_cast<unsigned char>(testo[i]);
        const std::size_t lunghezza = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t punto = lunghezza == 1 ? b : b & (0x7F >> lunghezza);
        for (std::size_t k = 1; k < lunghezza && i + k < testo.size(); ++k)
            punto = (punto << 6) | (static_cast<unsigned char>(testo[i + k]) & 0x3F);
        const std::size_t fine = std::min(i + lunghezza, testo.size());
        if (!daTogliere(punto)) pulito.append(testo.substr(i, fine - i));
        i = fine;
    }
    return pulito;
}

} // namespace orvanto::Testo
