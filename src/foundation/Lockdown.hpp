#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The application-wide Lockdown flag: while it is on, nothing is taken from
// other devices over Wi-Fi and nothing that assistants or outside commands
// ask for. Each feature decides what the flag means for it.
namespace orvanto::Lockdown {

// Posted on the default notification centre whenever the flag may have
// changed; observers read it again.
inline constexpr std::string_view cambiata = "OrvantoLockdownCambiata";

// ORVANTO_LOCKDOWN when set ("1" or "true" in any case is on, anything else
// off), else the stored choice, else off; but on when the shared settings
// could not be read as settings when this process opened them, since the
// choice they held is unknown. Read afresh; safe from any thread.
bool attivo();

// Once, at the application's start: when the shared settings file held no
// settings (empty, cut short, not settings), keeps it aside and stores
// Lockdown on. Answers the copy's path, for the user to be told; none when
// the file needed nothing (or could not be moved: Lockdown then reads on).
std::optional<std::filesystem::path> chiudiSeIlleggibili();

// Stores the wanted value and posts `cambiata` on the calling thread, every
// observer without a queue having run when it returns; nothing when the
// effective value is already the wanted one.
void imposta(bool valore);

} // namespace orvanto::Lockdown
