#pragma once

// For the tests that drive `orvanto-peer-file motore` on a simulated machine:
// its commands go through a named pipe that the test holds open, and it is
// started reading them.

#include "support/TwoMachines.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvanto {

struct ComandiMotore {
    std::filesystem::path percorso;
    int fd = -1;
    explicit ComandiMotore(std::filesystem::path p) : percorso(std::move(p)) {
        ::mkfifo(percorso.c_str(), 0666);
        ::chmod(percorso.c_str(), 0666);
        // Read and write: the open does not wait for the reader, and the reader never sees an end.
        fd = ::open(percorso.c_str(), O_RDWR);
    }
    ~ComandiMotore() {
        if (fd >= 0) ::close(fd);
    }
    ComandiMotore(const ComandiMotore&) = delete;
    ComandiMotore& operator=(const ComandiMotore&) = delete;

    void di(const std::string& riga) const {
        const auto testo = riga + "\n";
        ASSERT_EQ(::write(fd, testo.data(), testo.size()), static_cast<ssize_t>(testo.size()));
    }

    // The engine role on `side` as `user`, reading this pipe.
    std::unique_ptr<MachineProcess> avvia(const TwoMachines& machines, const TwoMachines::Side& side,
                                          const std::string& user) const {
        return avvia(machines, side, user, {"motore"});
    }

    // Another role of the peer program, `argomenti` after its name, on `side` as `user`, reading this pipe.
    std::unique_ptr<MachineProcess> avvia(const TwoMachines& machines, const TwoMachines::Side& side,
                                          const std::string& user, const std::vector<std::string>& argomenti) const {
        std::vector<std::string> argv{"sh", "-c", "p=$1; shift; exec \"$0\" \"$@\" < \"$p\"", PEER_FILE,
                                      percorso.string()};
        argv.insert(argv.end(), argomenti.begin(), argomenti.end());
        return machines.start(side, user, std::move(argv));
    }
};

} // namespace orvanto
