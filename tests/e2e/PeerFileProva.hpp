#pragma once

// What the tests of the file peer program share: a listener in a process of
// its own with its receive folder, and source files made for them.

#include "PariProcesso.hpp"
#include "support/TemporaryFolder.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvanto::PeerFileProva {

// A listener storing into a folder of its own, its port and the key it
// answers with (the key of its home unless it makes one).
struct Ricevente {
    TemporaryFolder cartella;
    std::optional<PariProcesso> pari;
    std::string porta;
    std::string chiave;

    explicit Ricevente(std::vector<std::string> opzioni = {}, const TemporaryFolder* casa = nullptr) {
        std::vector<std::string> argomenti{"ascolta", "--cartella", cartella.path().string()};
        argomenti.insert(argomenti.end(), opzioni.begin(), opzioni.end());
        pari.emplace(PEER_FILE, std::move(argomenti), casa);
        porta = pari->riga("porta").value_or("0");
        chiave = pari->riga("chiave", std::chrono::seconds(0)).value_or("-");
    }
    std::vector<std::string> nomi() const {
        std::vector<std::string> tutti;
        for (const auto& voce : std::filesystem::directory_iterator(cartella.path()))
            tutti.push_back(voce.path().filename().string());
        return tutti;
    }
};

// A file of `quanti` bytes that differ along it, streamed without holding it.
inline void scrivi(const std::filesystem::path& percorso, std::uint64_t quanti, std::uint8_t seme) {
    std::ofstream out(percorso, std::ios::binary);
    std::vector<char> blocco(1 << 20);
    for (std::uint64_t fatti = 0; fatti < quanti; fatti += blocco.size()) {
        for (std::size_t i = 0; i < blocco.size(); ++i)
            blocco[i] = static_cast<char>((fatti + i) * 131 + seme + ((fatti + i) >> 12));
        out.write(blocco.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(blocco.size(), quanti - fatti)));
    }
}

inline void dataEModo(const std::filesystem::path& percorso, std::int64_t secondi, mode_t modo) {
    ::chmod(percorso.c_str(), modo);
    const timespec tempi[2] = {{secondi, 0}, {secondi, 0}};
    ::utimensat(AT_FDCWD, percorso.c_str(), tempi, AT_SYMLINK_NOFOLLOW);
}

} // namespace orvanto::PeerFileProva
