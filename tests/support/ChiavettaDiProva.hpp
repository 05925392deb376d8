#pragma once

// For tests only: a "USB stick" that is a tmpfs of a chosen size, mounted in
// a mount namespace of this process's own, so that nothing outlives the
// test, not even after a crash. Needs root (as the project's machines give)
// and a process with one thread: make it before anything starts a thread.
// When it cannot, pronta() is false and failure() says why, to skip with.

#include "support/TemporaryFolder.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>

namespace orvanto {

class ChiavettaDiProva {
  public:
    explicit ChiavettaDiProva(std::size_t byte) : punto_(folder_.path() / "CHIAVETTA USB") {
        std::filesystem::create_directories(punto_);
        static const std::string privato = [] {
            if (::unshare(CLONE_NEWNS) != 0)
                return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("a private /: ") + std::strerror(errno);
            return std::string();
        }();
        failure_ = privato;
        if (!failure_.empty()) return;
        const std::string opzioni = "size=" + std::to_string(byte) + ",mode=0755";
        if (::mount("tindro-test", punto_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opzioni.c_str()) != 0)
            failure_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
    }
    ~ChiavettaDiProva() {
        if (pronta()) ::umount2(punto_.c_str(), MNT_DETACH);
    }
    ChiavettaDiProva(const ChiavettaDiProva&) = delete;
    ChiavettaDiProva& operator=(const ChiavettaDiProva&) = delete;

    bool pronta() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    // Holds a space, as many sticks' labels do.
    const std::filesystem::path& punto() const { return punto_; }

  private:
    TemporaryFolder folder_;
    std::filesystem::path punto_;
    std::string failure_;
};

} // namespace orvanto
