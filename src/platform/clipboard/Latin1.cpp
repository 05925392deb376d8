#include "platform/clipboard/Latin1.hpp"

namespace orvanto {

std::optional<std::string> latin1FromUtf8(std::string_view text) {
    std::string latin1;
    latin1.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            latin1.push_back(static_cast<char>(byte));
            continue;
        }
        // U+0080..U+00FF are the two-byte forms led by 0xC2 and 0xC3; every
        // other lead is either past Latin-1 or not UTF-8 at all.
        if ((byte != 0xC2 && byte != 0xC3) || i + 1 == text.size()) return std::nullopt;
        const auto next = static_cast<unsigned char>(text[++i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        latin1.push_back(static_cast<char>(((byte & 0x03) << 6) | (next & 0x3F)));
    }
    return latin1;
}

std::string utf8FromLatin1(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size() * 2);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return utf8;
}

} // namespace orvanto
