#include "guide/GDSearchIndex.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvanto {

std::string GDSearchIndex::alphanumericsOnly(const std::string& testo) {
    constexpr uint32_t alfanumerici = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    std::string risultato;
    risultato.reserve(testo.size());
    const auto* byte = reinterpret_cast<const uint8_t*>(testo.data());
    const auto lunghezza = static_cast<int32_t>(testo.size());
    int32_t i = 0;
    while (i < lunghezza) {
        const int32_t inizio = i;
        UChar32 c = 0;
        U8_NEXT(byte, i, lunghezza, c);
        // A malformed sequence is no letter: it becomes a space like punctuation.
        if (c >= 0 && (U_GET_GC_MASK(c) & alfanumerici) != 0)
            risultato.append(testo, static_cast<size_t>(inizio), static_cast<size_t>(i - inizio));
        else
            risultato += ' ';
    }
    return risultato;
}

} // namespace orvanto
