#pragma once

#include <filesystem>
#include <string>

namespace orvanto {

// Hands `percorso` to the desktop's opener: `programma` ("xdg-open", found
// on PATH) started with it as its one argument, no shell between, and
// reaped aside. 0 once started, else the errno it could not start with, for
// the caller's own log line.
int apriConXdgOpen(const std::filesystem::path& percorso, const std::string& programma = "xdg-open");

} // namespace orvanto
