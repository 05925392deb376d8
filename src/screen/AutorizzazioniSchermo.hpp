#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The screen user's answers allow always and block to incoming screen
// requests, in "schermo.decisioni" of the standard settings: a dictionary
// keyed by the peer's whole identity key (64 lower-case hex digits), each
// entry {"nome", "quando" (seconds since the epoch), "chiave" (the same 64
// hex digits) and, for a block only, "rifiutato": true}. A short fingerprint
// would let a key made to share it inherit another peer's decision. Every
// write posts "OrvantoAutorizzazioniSchermoCambiate" on the writing thread.
namespace orvanto::AutorizzazioniSchermo {

inline constexpr std::string_view chiaveDeposito = "schermo.decisioni";
inline constexpr std::string_view cambiate = "OrvantoAutorizzazioniSchermoCambiate";

// Set at start by the receiver-only edition: nothing is looked up nor
// stored, so every request shows the six digits; listing and forgetting
// still work on what is stored.
inline std::atomic<bool> senzaMemoria{false};

using Byte = std::span<const std::uint8_t>;

struct Voce {
    std::string id;       // the stored key: the peer's identity key in hex
    std::string impronta; // its 8-digit fingerprint, for people to read
    std::string nome;
    std::optional<std::chrono::system_clock::time_point> quando; // none: taken at an unknown time
    bool rifiutato = false;
};

// Newest first, those without a time last; entries without a name left out
// (they still count for the look-ups).
std::vector<Voce> elenco();
bool consentito(Byte chiave);
bool bloccato(Byte chiave);
// Each replaces whatever was stored for the key; nothing for a key that is
// not 32 bytes. On the main queue.
void ricordaConsenso(Byte chiave, std::string_view nome);
void ricordaBlocco(Byte chiave, std::string_view nome);
// Writes back (and notifies) even when nothing was removed.
void dimentica(std::string_view id);
// Forgets the pinned screens as well: a fresh start with every peer.
void dimenticaTutte();

} // namespace orvanto::AutorizzazioniSchermo
