#pragma once

#include <string>
#include <string_view>

// Text from outside made fit to be read by a person, in a window or a log:
// nothing in it may steer a terminal, split a line, reorder what is read or
// hide, so that two texts that read the same are the same.
namespace orvanto::ReadableText {

// Why a code point does not stay as it is.
enum class Removed {
    control,   // C0, DEL, C1, and the line and paragraph separators
    space,     // a space other than U+0020 (no-break, wide, thin...)
    invisible, // format characters (Cf) and the other default-ignorable ones
};

// What takes the place of a removed code point.
using Replacement = std::string (*)(char32_t codePoint, Removed why);

// Every removed code point replaced by what `replacement` gives, and every
// ill-formed UTF-8 sequence by U+FFFD. Kept because they show: a zero-width
// joiner between two pictographs (one emoji of a ZWJ sequence) or after a
// virama (a half form); a zero-width non-joiner after a virama or between two
// letters that would join (Arabic, Syriac, N'Ko...); U+FE0E and U+FE0F right
// after a character with an emoji form.
std::string clean(std::string_view text, Replacement replacement);

} // namespace orvanto::ReadableText
