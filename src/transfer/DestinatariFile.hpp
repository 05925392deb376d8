#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The identity keys of the computers this one has sent files to, in
// "trasferimento.destinatari": a dictionary keyed by the receiver's service
// name, each entry {"chiave" (64 lower-case hex digits), "nome", "quando"
// (seconds since the epoch)}. A later receiver under a pinned name must show
// the same key; one key may sit under many names (a computer renamed, or one
// that took "Studio #2"). An entry whose "chiave" is not 64 hex digits pins
// nothing and is dropped at the next rewrite. Any thread.
namespace orvanto::DestinatariFile {

inline constexpr std::string_view chiaveDeposito = "trasferimento.destinatari";

using Byte = std::span<const std::uint8_t>;

// False only when another key is pinned under `servizio`.
bool ammette(std::string_view servizio, Byte chiave);
// Whether the key is pinned under any name.
bool conosciuta(Byte chiave);
// Pins a key under `servizio` after a yes. Does nothing for a key that is not
// 32 bytes, an empty name or a name another key holds (the first pin stays),
// and never unpins another name.
void ricorda(std::string_view servizio, Byte chiave, std::string_view nome);
// Unpins every name of `chiave`, or of the key of these 64 hex digits.
void dimentica(Byte chiave);
void dimentica(std::string_view chiaveEsadecimale);
void dimenticaTutte();

// One pinned key: its hex digits, and the name and time of its newest pin.
struct Fissata {
    std::string chiave;
    std::string nome;
    std::chrono::system_clock::time_point quando;
    bool operator==(const Fissata&) const = default;
};
// Every pinned key once, newest first.
std::vector<Fissata> fissate();

} // namespace orvanto::DestinatariFile
