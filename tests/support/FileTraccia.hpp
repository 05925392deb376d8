#pragma once

// For tests only: a trace file as TracciaFotogrammi writes it, read whole.

#include "foundation/TracciaFotogrammi.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace orvanto {

struct Timbro {
    std::uint64_t nanosecondi;
    std::uint32_t fotogramma;
    std::uint32_t tappa;
};

struct FileTraccia {
    std::uint32_t versione = 0;
    std::uint32_t pid = 0;
    std::vector<Timbro> timbri;

    // A file that is no trace is a failure of the test, and reads empty.
    static FileTraccia apri(const std::filesystem::path& percorso) {
        std::ifstream in(percorso, std::ios::binary);
        const std::vector<unsigned char> byte{std::istreambuf_iterator<char>(in), {}};
        FileTraccia file;
        if (byte.size() < 16 || std::memcmp(byte.data(), "ORVTRACE", 8) != 0) {
            ADD_FAILURE() << percorso << " is no trace file";
            return file;
        }
        EXPECT_EQ((byte.size() - 16) % 16, 0u);
        file.versione = static_cast<std::uint32_t>(leggi(byte.data() + 8, 4));
        file.pid = static_cast<std::uint32_t>(leggi(byte.data() + 12, 4));
        for (std::size_t at = 16; at + 16 <= byte.size(); at += 16) {
            file.timbri.push_back({leggi(byte.data() + at, 8),
                                   static_cast<std::uint32_t>(leggi(byte.data() + at + 8, 4)),
                                   static_cast<std::uint32_t>(leggi(byte.data() + at + 12, 4))});
        }
        return file;
    }

    // Whether `fotogramma` was stamped at `tappa`.
    bool ha(TracciaFotogrammi::Tappa tappa, std::uint32_t fotogramma) const {
        for (const Timbro& t : timbri)
            if (t.tappa == static_cast<std::uint32_t>(tappa) && t.fotogramma == fotogramma) return true;
        return false;
    }

  private:
    static std::uint64_t leggi(const unsigned char* da, int byte) {
        std::uint64_t valore = 0;
        for (int i = 0; i < byte; ++i) valore |= std::uint64_t{da[i]} << (8 * i);
        return valore;
    }
};

} // namespace orvanto
