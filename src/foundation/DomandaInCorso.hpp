#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {
class Clock;
}

// The process-wide registry that lets one pairing request at a time wait for
// the user, across the features that pair with another device. Entries
// expire by themselves 40 s after they were stored, so a claim that is never
// released cannot block the machine for long. Safe from any thread.
namespace orvanto::DomandaInCorso {

enum class Funzione { schermo, controllo, file };
// "schermo", "controllo", "file".
std::string_view testoDi(Funzione funzione);
std::optional<Funzione> funzioneDa(std::string_view testo);

inline constexpr std::chrono::seconds durata{40};

// Purges; when nothing is left, stores a claim for `funzione` ("<feature>-"
// and an upper-case UUID) and returns its key; otherwise none.
std::optional<std::string> apri(Funzione funzione);
// Removes the entry of a key that apri returned; none does nothing.
void chiudi(const std::optional<std::string>& chiave);
// Marks that this feature shows the code of a request it sent: purges, then
// stores or refreshes "<feature>-attesa", whatever else is present.
void segnaAttesa(Funzione funzione);
void togliAttesa(Funzione funzione);
// Purges, then whether any entry is left.
bool occupata();

// The time the registry reads: Clock::steady() unless a test hands it one.
void usaOrologio(Clock& orologio);

} // namespace orvanto::DomandaInCorso
