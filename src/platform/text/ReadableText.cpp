#include "platform/text/ReadableText.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <vector>

namespace orvanto::ReadableText {
namespace {

constexpr UChar32 zwnj = 0x200C;
constexpr UChar32 zwj = 0x200D;
constexpr char replacementCharacter[] = "\xEF\xBF\xBD"; // U+FFFD

struct CodePoint {
    UChar32 c; // negative for an ill-formed sequence
    std::size_t begin, end;
};

std::vector<CodePoint> decoded(std::string_view text) {
    std::vector<CodePoint> points;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto n = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < n;) {
        const auto begin = static_cast<std::size_t>(i);
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        points.push_back({c, begin, static_cast<std::size_t>(i)});
    }
    return points;
}

bool isControl(UChar32 c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool isInvisible(UChar32 c) {
    return u_charType(c) == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

int joining(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_JOINING_TYPE);
}

bool virama(UChar32 c) {
    return u_getCombiningClass(c) == 9;
}

// What the kept text so far says about a joiner that comes next.
struct Before {
    UChar32 last = -1;
    // Inside an emoji: a pictograph and its modifiers and selectors.
    bool emoji = false;
    // The last letter that is not transparent to joining joins on its left side.
    bool joinsLeft = false;

    void kept(UChar32 c) {
        emoji = u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) ||
                (emoji && u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_EXTEND);
        if (const int type = joining(c); type != U_JT_TRANSPARENT)
            joinsLeft = type == U_JT_LEFT_JOINING || type == U_JT_DUAL_JOINING;
        last = c;
    }
};

// The first code point after `i` that is not transparent to joining.
UChar32 nextNotTransparent(const std::vector<CodePoint>& points, std::size_t i) {
    for (++i; i < points.size(); ++i)
        if (points[i].c < 0 || joining(points[i].c) != U_JT_TRANSPARENT) return points[i].c;
    return -1;
}

bool shows(const std::vector<CodePoint>& points, std::size_t i, const Before& before) {
    const UChar32 c = points[i].c;
    const bool afterVirama = before.last >= 0 && virama(before.last);
    if (c == zwj) {
        const UChar32 next = i + 1 < points.size() ? points[i + 1].c : -1;
        return afterVirama ||
               (before.emoji && next >= 0 && u_hasBinaryProperty(next, UCHAR_EXTENDED_PICTOGRAPHIC));
    }
    if (c == zwnj) {
        if (afterVirama) return true;
        const UChar32 next = nextNotTransparent(points, i);
        const int type = next >= 0 ? joining(next) : U_JT_NON_JOINING;
        return before.joinsLeft && (type == U_JT_RIGHT_JOINING || type == U_JT_DUAL_JOINING);
    }
    if (c == 0xFE0E || c == 0xFE0F)
        return before.last >= 0 && before.last != 0xFE0E && before.last != 0xFE0F &&
               u_hasBinaryProperty(before.last, UCHAR_EMOJI);
    return false;
}

bool printableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

} // namespace

std::string clean(std::string_view text, Replacement replacement) {
    if (printableAscii(text)) return std::string(text);
    const auto points = decoded(text);
    std::string cleaned;
    cleaned.reserve(text.size());
    Before before;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const UChar32 c = points[i].c;
        if (c < 0) {
            cleaned += replacementCharacter;
            before.kept(0xFFFD);
            continue;
        }
        std::optional<Removed> why;
        if (isControl(c))
            why = Removed::control;
        else if (c != ' ' && u_charType(c) == U_SPACE_SEPARATOR)
            why = Removed::space;
        else if (isInvisible(c) && !shows(points, i, before))
            why = Removed::invisible;
        if (why) {
            const std::string instead = replacement(static_cast<char32_t>(c), *why);
            cleaned += instead;
            // What follows now meets the replacement, not what it replaced.
            if (!instead.empty())
                before.kept(static_cast<unsigned char>(instead.back()) < 0x80 ? instead.back() : 0xFFFD);
            continue;
        }
        cleaned.append(text.substr(points[i].begin, points[i].end - points[i].begin));
        before.kept(c);
    }
    return cleaned;
}

} // namespace orvanto::ReadableText
