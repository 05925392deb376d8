#include "connector/mcp/RiparaUTF8.hpp"

#include <cstdint>

#include <unicode/utf8.h>

namespace orvanto {

std::string riparaUTF8(std::string_view testo) {
    const auto* byte = reinterpret_cast<const std::uint8_t*>(testo.data());
    const auto n = static_cast<std::int32_t>(testo.size());
    std::string riparato;
    riparato.reserve(testo.size());
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t inizio = i;
        UChar32 c;
        U8_NEXT(byte, i, n, c);
        if (c < 0)
            riparato += "\xEF\xBF\xBD";
        else
            riparato.append(testo.data() + inizio, static_cast<std::size_t>(i - inizio));
    }
    return riparato;
}

} // namespace orvanto
