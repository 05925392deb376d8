#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanto {

class Clock;

// The receiving user's answers to peers that send files: always allowed
// and blocked in "trasferimento.decisioni.chiavi" of the standard settings,
// keyed by the peer's whole identity key (64 lower-case hex digits), each
// record {"nome", "quando" (seconds since the epoch), "chiave" (the same 64
// hex digits), "dispositivo" and, for a block only, "rifiutato": true}; and
// allowed for now in memory. A key that is not 32 bytes is never stored,
// found nor allowed. Any thread; notifications reach the main thread.
namespace Autorizzazioni {

using Byte = std::span<const std::uint8_t>;

inline constexpr std::string_view chiaveDeposito = "trasferimento.decisioni.chiavi";
inline constexpr std::string_view notificaCambiate = "OrvantoAutorizzazioniTrasferimentoCambiate";
inline constexpr std::string_view notificaRiaperti = "OrvantoAutorizzazioniTrasferimentoRiaperti";
// How long after its last item ended a peer stays allowed for now.
inline constexpr std::chrono::seconds tenutaPerOra{60};

bool rifiutato(Byte chiave);
bool consentitoSempre(Byte chiave);
bool perOra(Byte chiave);
void consentiPerOra(Byte chiave);
void togliPerOra(Byte chiave);
// An item connection from a peer allowed for now ended: its hold starts again.
void usatoPerOra(Byte chiave);
void svuotaPerOra();
void ricordaConsentito(Byte chiave, std::string_view nome, std::string_view dispositivo);
void ricordaBloccato(Byte chiave, std::string_view nome, std::string_view dispositivo);
// Peer id (the whole key in hex) to name.
std::map<std::string, std::string> consentiti();
std::map<std::string, std::string> bloccati();
// "iphone" or "ipad"; none for a Mac or without a record.
std::optional<std::string> dispositivo(std::string_view id);
// Now without a record or a time.
std::chrono::system_clock::time_point quando(std::string_view id);
void dimentica(std::string_view id);
void dimenticaTutti();

// The time "for now" is kept on: Clock::steady() unless a test hands one.
void usaOrologio(Clock& orologio);

} // namespace Autorizzazioni
} // namespace orvanto
