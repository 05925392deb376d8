#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

// The folder of the diagnostic logs and its files: where it is, the files
// newest first, the old ones cleared, a new one made.
namespace orvanto::ArchivioLog {

using Istante = std::chrono::system_clock::time_point;
// When a file was made; none when that cannot be read.
using DataCreazione = std::function<std::optional<Istante>(const std::filesystem::path& file)>;

// $XDG_STATE_HOME/Orvanto/logs, else ~/.local/state/Orvanto/logs, each missing
// folder made 0700 (a failure shows when the file is made). None without an
// absolute XDG_STATE_HOME or HOME.
std::optional<std::filesystem::path> cartella();

// The birth time (statx), else the modification time.
std::optional<Istante> dataCreazione(const std::filesystem::path& file);

// The ".log" files of `cartella` (hidden ones left out), newest first; those
// without a readable date last. Empty when the folder cannot be listed.
std::vector<std::filesystem::path> elenco(const std::filesystem::path& cartella, const DataCreazione& data);

// Deletes the logs made more than 7 days before `adesso` (an unreadable date
// counts as `adesso`), then all but the 10 newest (an unreadable date counts
// as the oldest). Failures are ignored.
void pulisciVecchi(const std::filesystem::path& cartella, Istante adesso, const DataCreazione& data);

struct FileNuovo {
    int descrittore = -1;
    std::filesystem::path percorso;
};
// "diagnostic-yyyy-MM-dd-HHmmss.log" of `inizio` in local time, made new
// (never an existing file: "-2", "-3", ... before ".log" when the name is
// taken), mode 0600, open for writing. None with errno set on failure;
// `tentato` then names the path tried.
std::optional<FileNuovo> crea(const std::filesystem::path& cartella, Istante inizio, std::filesystem::path& tentato);

} // namespace orvanto::ArchivioLog
