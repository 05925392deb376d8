#include "foundation/Testo.hpp"

#include "platform/text/ReadableText.hpp"

#include <cstdint>
#include <cstdio>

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

std::string perMostrare(std::string_view testo) {
    return ReadableText::clean(testo, [](char32_t, ReadableText::Removed perche) {
        return std::string(perche == ReadableText::Removed::space ? " " : "");
    });
}

std::string inChiaro(std::string_view testo) {
    return ReadableText::clean(testo, [](char32_t punto, ReadableText::Removed) {
        char nome[16];
        std::snprintf(nome, sizeof nome, "<U+%04X>", static_cast<unsigned>(punto));
        return std::string(nome);
    });
}

} // namespace orvanto::Testo
