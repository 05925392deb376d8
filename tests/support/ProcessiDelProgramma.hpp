#pragma once

// For tests only: the processes of this machine running one program, as
// /proc shows them: how a copy of `orvanto` that the helper started,
// detached and nobody's child here, is found.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvanto {

// The running processes of `programma` but those of `esclusi`; a zombie
// has no program any more, and one in the middle of its end is not counted.
inline std::vector<pid_t> processiDi(const std::filesystem::path& programma, const std::vector<pid_t>& esclusi = {}) {
    std::vector<pid_t> trovati;
    std::error_code errore;
    // /proc names a program by its real path, whatever links led to it.
    auto atteso = std::filesystem::weakly_canonical(programma, errore);
    if (errore) atteso = programma;
    for (const auto& voce : std::filesystem::directory_iterator("/proc", errore)) {
        const std::string nome = voce.path().filename().string();
        if (nome.empty() || nome.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code illeggibile;
        if (std::filesystem::read_symlink(voce.path() / "exe", illeggibile) != atteso) continue;
        const auto pid = static_cast<pid_t>(std::stol(nome));
        if (std::find(esclusi.begin(), esclusi.end(), pid) != esclusi.end()) continue;
        std::ifstream stat(voce.path() / "stat");
        const std::string riga{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
        if (riga.find(") Z ") == std::string::npos) trovati.push_back(pid);
    }
    return trovati;
}

} // namespace orvanto
