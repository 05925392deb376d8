#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The private folder of the control features' secrets:
// $XDG_DATA_HOME/Orvanto/Controllo. The folder must be a directory of this
// user (never a symlink); it is made 0700 and a wider mode is tightened.
// Files are never followed through links and are written 0600.
namespace orvanto::ArchivioControllo {

// None when there is no data folder.
std::optional<std::filesystem::path> cartella();

struct Lettura {
    // A secret's bytes: the reader wipes them (Crypto::cleanse) once used.
    std::optional<std::vector<std::uint8_t>> contenuto;
    int errore = 0; // errno when there is no content (ENOENT: no such file)
};
Lettura leggi(std::string_view nome);

// Writes a new file through a temporary name, synced, then published under
// `nome` only if no file has that name by then (by an exclusive rename, or a
// hard link where the file system has no such rename). 0, EEXIST when
// another writer got there first, or the errno that stopped it.
int scrivi(std::string_view nome, std::span<const std::uint8_t> contenuto);

// Moves a file aside under `nuovoNome`. 0 or errno.
int sposta(std::string_view nome, std::string_view nuovoNome);

} // namespace orvanto::ArchivioControllo
