#pragma once

// What the side programs of the end-to-end tests share: one whole line at a
// time on standard output, and keys given as hex on their standard input.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace orvanto::prova {

// Any thread: lines never mix.
inline void di(const std::string& riga) {
    static std::mutex serratura;
    std::lock_guard lock(serratura);
    std::fputs((riga + "\n").c_str(), stdout);
    std::fflush(stdout);
}

inline std::vector<std::uint8_t> daEsadecimale(const std::string& testo) {
    std::vector<std::uint8_t> byte;
    for (std::size_t i = 0; i + 1 < testo.size(); i += 2)
        byte.push_back(static_cast<std::uint8_t>(std::stoi(testo.substr(i, 2), nullptr, 16)));
    return byte;
}

} // namespace orvanto::prova
