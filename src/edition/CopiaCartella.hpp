#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>

namespace orvanto {

struct ErroreCopia {
    int codice = 0;
    // The errno's text and the file it met, for the user to read.
    std::string descrizione;
};

// How a copy writes a file's bytes: ::write, or a test's.
using Scrittura = std::function<ssize_t(int fd, const void* dati, std::size_t quanti)>;

// Copies the folder `da` into the new folder `a` (made here with `permessi`),
// folders and files with their permission bits, each file flushed to its
// device. Walks by descriptors that follow no link, so that nothing is
// written outside `a`; a link or device in `da` is refused (ELOOP). It looks
// at `fermo` before every file (ECANCELED). On failure `a` is removed.
std::optional<ErroreCopia> copiaCartella(const std::filesystem::path& da, const std::filesystem::path& a,
                                         mode_t permessi, std::stop_token fermo = {},
                                         const Scrittura& scrittura = {});

ErroreCopia erroreCopia(int codice, const std::filesystem::path& dove);

// Removes `cartella` and what it holds, following no link; what cannot go stays.
void rimuoviCartella(const std::filesystem::path& cartella);

} // namespace orvanto
