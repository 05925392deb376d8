#pragma once

#include <string>
#include <vector>

// A warning shown by a process of its own, in a session of its own, so that
// it stays on screen after the application has quit.
namespace orvanto::AvvisoIndipendente {

// `zenity --warning --no-markup --title T --text B`, else, when zenity
// cannot be started, `notify-send -u critical T B` with & < > escaped (its
// body is markup). False when neither starts; `errore` says why.
bool apri(const std::string& titolo, const std::string& corpo, std::string& errore);

// What apri starts, tried in order.
std::vector<std::vector<std::string>> comandi(const std::string& titolo, const std::string& corpo);

} // namespace orvanto::AvvisoIndipendente
