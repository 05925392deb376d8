#pragma once

#include "transfer/Descrittore.hpp"
#include "transfer/Voce.hpp"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <vector>

// What a folder item sends, and how the sender opens each file of it.
namespace orvanto::Voci {

struct Elenco {
    std::vector<Voce> voci;
    std::int64_t totale = 0;
    // The listed path with a link to it resolved: the entries' paths after
    // their first piece lie below it.
    std::filesystem::path reale;
};

// The path's entries, a folder before its contents: only folders and regular
// files, never through a link, ".DS_Store" and unreadable entries left out.
Elenco elenca(const std::filesystem::path& percorso);

// The regular file at `percorso`, never through a link nor a FIFO put in its
// place; throws ErroreCanale::fileNonLeggibile.
Descrittore apri(const std::filesystem::path& percorso);

// For a path confirmed earlier: the regular file or folder at `percorso`
// when no piece of it is a link; relative to the folder `base`, beneath it.
// Throws ErroreCanale::fileNonLeggibile, also where the system cannot make
// that check.
Descrittore apriSenzaLink(const std::filesystem::path& percorso, int base = AT_FDCWD);

} // namespace orvanto::Voci
