#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The identity keys of the screens this computer has asked and been answered
// yes by, in "schermo.chiamati": a dictionary keyed by the screen's id
// (its screen code, else "servizio-" and its service name), each entry
// {"chiave" (64 lower-case hex digits), "servizio", "nome", "quando"
// (seconds since the epoch)}. A later answer under a pinned id must show the
// same key. One key may sit under many ids: a screen seen under a new
// service name ("Studio #2") is pinned there too, and its first id stays.
namespace orvanto::ChiamatiSchermo {

inline constexpr std::string_view chiaveDeposito = "schermo.chiamati";

using Byte = std::span<const std::uint8_t>;

// The key pinned under `id`, in hex; none when the screen is not pinned.
std::optional<std::string> chiavePer(std::string_view id);
// False only when another key is pinned under `id`.
bool ammette(std::string_view id, Byte chiave);
// Pins a key under `id` after a yes. Does nothing for a key that is not 32
// bytes, an empty id or an id another key holds (the first pin stays), and
// never unpins another id. Main queue only.
void ricorda(std::string_view id, Byte chiave, std::string_view servizio, std::string_view nome);
// Unpins every id of `chiave`.
void dimentica(Byte chiave);
void dimenticaTutte();

} // namespace orvanto::ChiamatiSchermo
