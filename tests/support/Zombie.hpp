#pragma once

// For tests only: the children of a process that ended and were not waited
// for, as /proc shows them.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>

namespace orvanto {

inline int zombieDi(pid_t pid) {
    int zombie = 0;
    for (const auto& voce : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(voce.path() / "stat");
        std::string riga;
        if (!std::getline(stat, riga)) continue;
        // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        const auto chiusa = riga.rfind(')');
        if (chiusa == std::string::npos) continue;
        std::istringstream resto(riga.substr(chiusa + 2));
        char stato;
        pid_t genitore;
        resto >> stato >> genitore;
        if (genitore == pid && stato == 'Z') ++zombie;
    }
    return zombie;
}

} // namespace orvanto
