#include "platform/text/ReadableText.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace {

std::string shown(std::string_view text) {
    using orvanto::ReadableText::Removed;
    return orvanto::ReadableText::clean(
        text, [](char32_t, Removed why) { return std::string(why == Removed::space ? " " : ""); });
}

// What cleaning promises whatever the bytes: well-formed UTF-8 with no
// control, no space but U+0020, no invisible character but a joiner or an
// emoji selector, and nothing more to take out of its own output.
void check(std::string_view cleaned) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(cleaned.data());
    const auto n = static_cast<std::int32_t>(cleaned.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        if (c < 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) std::abort();
        if (c != ' ' && u_charType(c) == U_SPACE_SEPARATOR) std::abort();
        const bool invisible =
            u_charType(c) == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
        if (invisible && c != 0x200C && c != 0x200D && c != 0xFE0E && c != 0xFE0F) std::abort();
    }
    if (shown(cleaned) != cleaned) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(shown(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
