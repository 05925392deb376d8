#pragma once

#include <optional>
#include <string>
#include <vector>

// A notice in a window of ours shown by a process of its own, in a session
// of its own, so that it stays on screen after the application has quit:
// what the user sees when the desktop has no notification server.
namespace orvanto::AvvisoIndipendente {

// The first argument that makes our executable show the notice and nothing
// else, followed by title and body.
inline constexpr const char* argomento = "--orvanto-avviso";

// Starts `eseguibile` (empty: this process's executable) with `argomento`,
// title and body, without waiting for it. False when it cannot start, with
// one log line saying why.
bool apri(const std::string& titolo, const std::string& corpo, const std::string& eseguibile = {});

// The title and body of a command line of `argomento`; none for any other.
struct Richiesta {
    std::string titolo;
    std::string corpo;
};
std::optional<Richiesta> richiesta(const std::vector<std::string>& argomenti);

} // namespace orvanto::AvvisoIndipendente
