#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

// The permissions and date a received entry asks for.
namespace orvanto::Cartelle {

// The process's umask, read once (umask(2) cannot be read without changing it).
mode_t umaskDelProcesso();

// Gives the entry `nome` of the folder open on `cartella` the mode bits
// masked as an archive tool does for an ordinary user (the umask applied,
// never set-id or sticky, the owner keeping read and write, and search on a
// folder) and, for a time from 1970 to 2100, that time; never through a link.
// Failures are ignored.
void applica(int cartella, const std::string& nome, std::int64_t modificato, std::uint16_t permessi,
             mode_t umask = umaskDelProcesso());
void applica(const std::filesystem::path& percorso, std::int64_t modificato, std::uint16_t permessi,
             mode_t umask = umaskDelProcesso());

} // namespace orvanto::Cartelle
