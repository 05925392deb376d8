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

} // namespace orvanto::Testo
