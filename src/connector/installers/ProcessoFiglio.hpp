#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvanto::ProcessoFiglio {

struct Esito {
    // The exit status when it exited by itself, else none.
    std::optional<int> stato;
    bool scaduto = false;
    // Why it could not start; empty when it started.
    std::string errore;
    // Standard output and error as they came, cut after the bytes kept.
    std::string uscita;
};

// Runs `programma` directly (no shell) with `argomenti` and exactly
// `ambiente`, in a process group of its own, its output and errors on one
// pipe that is read while it runs, so that a talkative child never blocks.
// At `tetto` the group gets SIGTERM and, 2 s later, SIGKILL, and the child is
// reaped.
Esito esegui(const std::filesystem::path& programma, const std::vector<std::string>& argomenti,
             const std::vector<std::string>& ambiente, std::chrono::milliseconds tetto, std::size_t byteTenuti);

} // namespace orvanto::ProcessoFiglio
