#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace orvanto {

// Hands a new mail to the desktop's mail program: `programma` ("xdg-email",
// found on PATH) started with an argument vector, no shell between. True
// when it exits 0, or is still running after `attesa` (the mail program
// itself in the foreground, then reaped aside).
bool componiConXdgEmail(const std::string& destinatario, const std::string& oggetto, const std::string& corpo,
                        const std::filesystem::path& allegato, const std::string& programma = "xdg-email",
                        std::chrono::milliseconds attesa = std::chrono::seconds(10));

} // namespace orvanto
