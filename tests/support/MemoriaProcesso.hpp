#pragma once

// For tests only: a process's resident memory, read from /proc.

#include <fstream>
#include <string>

namespace orvanto {

// A process's resident memory and its peak since the peak was last reset,
// in KiB.
struct Memoria {
    long residente = -1;
    long picco = -1;
};

// This process's, or the one of `processo` (a pid).
inline Memoria memoria(const std::string& processo = "self") {
    Memoria m;
    std::ifstream stato("/proc/" + processo + "/status");
    for (std::string riga; std::getline(stato, riga);) {
        if (riga.starts_with("VmRSS:")) m.residente = std::stol(riga.substr(6));
        if (riga.starts_with("VmHWM:")) m.picco = std::stol(riga.substr(6));
    }
    return m;
}

// Sets the peak to what is resident now.
inline bool azzeraPicco() {
    std::ofstream("/proc/self/clear_refs") << "5";
    const Memoria m = memoria();
    return m.picco >= 0 && m.picco <= m.residente + 1024;
}

} // namespace orvanto
