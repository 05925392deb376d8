#include "platform/text/ReadableText.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvanto::ReadableText {
namespace {

constexpr UChar32 zwnj = 0x200C;
constexpr UChar32 zwj = 0x200D;
constexpr char sostituto[] = "\xEF\xBF\xBD"; // U+FFFD

struct Punto {
    UChar32 c; // negative for an ill-formed sequence
    std::size_t inizio, fine;
};

std::vector<Punto> punti(std::string_view testo) {
    std::vector<Punto> letti;
    const auto* dati = reinterpret_cast<const std::uint8_t*>(testo.data());
    const auto n = static_cast<std::int32_t>(testo.size());
    for (std::int32_t i = 0; i < n;) {
        const auto inizio = static_cast<std::size_t>(i);
        UChar32 c;
        U8_NEXT(dati, i, n, c);
        letti.push_back({c, inizio, static_cast<std::size_t>(i)});
    }
    return letti;
}

bool controllo(UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

bool invisibile(UChar32 c) {
    return u_charType(c) == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

int joining(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_JOINING_TYPE); }

bool virama(UChar32 c) { return u_getCombiningClass(c) == 9; }

// What the kept text so far says about a joiner that comes next.
struct Prima {
    UChar32 ultimo = -1;
    // Inside an emoji: a pictograph and its modifiers and selectors.
    bool emoji = false;
    // The last letter that is not transparent to joining joins on its left side.
    bool uneASinistra = false;

    void tenuto(UChar32 c) {
        emoji = u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) ||
                (emoji && u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_EXTEND);
        if (const int tipo = joining(c); tipo != U_JT_TRANSPARENT)
            uneASinistra = tipo == U_JT_LEFT_JOINING || tipo == U_JT_DUAL_JOINING;
        ultimo = c;
    }
};

// The first code point after `i` that is not transparent to joining.
UChar32 dopoITrasparenti(const std::vector<Punto>& letti, std::size_t i) {
    for (++i; i < letti.size(); ++i)
        if (letti[i].c < 0 || joining(letti[i].c) != U_JT_TRANSPARENT) return letti[i].c;
    return -1;
}

bool siVede(const std::vector<Punto>& letti, std::size_t i, const Prima& prima) {
    const UChar32 c = letti[i].c;
    const bool dopoVirama = prima.ultimo >= 0 && virama(prima.ultimo);
    if (c == zwj) {
        const UChar32 dopo = i + 1 < letti.size() ? letti[i + 1].c : -1;
        return dopoVirama || (prima.emoji && dopo >= 0 && u_hasBinaryProperty(dopo, UCHAR_EXTENDED_PICTOGRAPHIC));
    }
    if (c == zwnj) {
        if (dopoVirama) return true;
        const UChar32 dopo = dopoITrasparenti(letti, i);
        const int tipo = dopo >= 0 ? joining(dopo) : U_JT_NON_JOINING;
        return prima.uneASinistra && (tipo == U_JT_RIGHT_JOINING || tipo == U_JT_DUAL_JOINING);
    }
    if (c == 0xFE0E || c == 0xFE0F)
        return prima.ultimo >= 0 && prima.ultimo != 0xFE0E && prima.ultimo != 0xFE0F &&
               u_hasBinaryProperty(prima.ultimo, UCHAR_EMOJI);
    return false;
}

bool stampabileAscii(std::string_view testo) {
    return std::all_of(testo.begin(), testo.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

} // namespace

std::string clean(std::string_view testo, Replacement replacement) {
    if (stampabileAscii(testo)) return std::string(testo);
    const auto letti = punti(testo);
    std::string pulito;
    pulito.reserve(testo.size());
    Prima prima;
    for (std::size_t i = 0; i < letti.size(); ++i) {
        const UChar32 c = letti[i].c;
        if (c < 0) {
            pulito += sostituto;
            prima.tenuto(0xFFFD);
            continue;
        }
        std::optional<Removed> perche;
        if (controllo(c))
            perche = Removed::control;
        else if (c != ' ' && u_charType(c) == U_SPACE_SEPARATOR)
            perche = Removed::space;
        else if (invisibile(c) && !siVede(letti, i, prima))
            perche = Removed::invisible;
        if (perche) {
            const std::string alPosto = replacement(static_cast<char32_t>(c), *perche);
            pulito += alPosto;
            // What follows now meets the replacement, not what it replaced.
            if (!alPosto.empty())
                prima.tenuto(static_cast<unsigned char>(alPosto.back()) < 0x80 ? alPosto.back() : 0xFFFD);
            continue;
        }
        pulito.append(testo.substr(letti[i].inizio, letti[i].fine - letti[i].inizio));
        prima.tenuto(c);
    }
    return pulito;
}

} // namespace orvanto::ReadableText
