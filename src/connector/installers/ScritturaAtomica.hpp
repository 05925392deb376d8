#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace orvanto::ScritturaAtomica {

// Replaces `file` with `contenuto`: a private temporary file in the same
// folder, given `modo`, written, synced and renamed over, then the folder
// synced. A client's configuration may hold its secrets, so nothing written
// here is ever readable by others on the way. The error's description, or
// none.
std::optional<std::string> scrivi(const std::filesystem::path& file, std::string_view contenuto, mode_t modo);

// Makes every missing folder of `cartella` (0700). The error's description, or none.
std::optional<std::string> creaCartelle(const std::filesystem::path& cartella);

// The whole file, or none when it cannot be read (missing included).
std::optional<std::string> leggi(const std::filesystem::path& file);

} // namespace orvanto::ScritturaAtomica
