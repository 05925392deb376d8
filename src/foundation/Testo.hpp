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

// Text from a peer as it may be shown to the user: without C0 and C1
// controls, DEL, the bidirectional controls that can reorder what is read
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and the invisible
// U+200B, U+2060 and U+FEFF. Joiners (U+200C, U+200D) stay: scripts and
// emoji sequences need them. The text must be valid UTF-8.
std::string perMostrare(std::string_view testo);

} // namespace orvanto::Testo
