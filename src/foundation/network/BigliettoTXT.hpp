#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reader and writer of DNS-SD TXT record bytes: items of one length byte and
// that many bytes, each "key=value".
namespace orvanto::BigliettoTXT {

using Byte = std::uint8_t;
using Valore = std::vector<Byte>;
using Mappa = std::map<std::string, Valore>;

// Never fails: unusable items are skipped and a truncated item ends the
// record. Of keys that differ only in ASCII case the first one wins.
Mappa decodifica(std::span<const Byte> dati);

// Entries with an empty value are left out. An entry whose item would pass
// 255 bytes, or whose key is empty or holds "=", is left out with a log line
// (never cut); the rest is written, in key order.
std::vector<Byte> codifica(const Mappa& mappa);

// The bytes of a text, as values are kept.
Valore valore(std::string_view testo);

} // namespace orvanto::BigliettoTXT
