#pragma once

#include <string>
#include <string_view>

// Checks and cleaning of text that comes from outside: peers, feeds, links,
// device names.
namespace orvanto::Testo {

// Whether the bytes are well-formed UTF-8: no overlong forms, surrogates,
// values past U+10FFFF or cut sequences.
bool utf8Valido(std::string_view testo);

// The text without C0 control characters and DEL, so that it cannot split or
// steer a log line or a terminal; every other byte is kept.
std::string senzaControlli(std::string_view testo);

// Text from outside as it may be shown to the user: without C0 and C1
// controls, DEL, line and paragraph separators, bidirectional controls and
// every other invisible format character (Cf and the default-ignorable code
// points: zero-width spaces, word joiner, soft hyphen, tags...); other spaces
// become U+0020 and ill-formed UTF-8 U+FFFD. Joiners and emoji selectors stay
// only where they show (see ReadableText::clean): a ZWJ sequence stays one emoji.
std::string perMostrare(std::string_view testo);

// The text with what perMostrare would take out written as "<U+202E>", for
// telling apart two texts that show the same.
std::string inChiaro(std::string_view testo);

} // namespace orvanto::Testo
