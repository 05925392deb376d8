#pragma once

// For tests only: the build installed as a user's package would be, by
// `cmake --install` into a fresh folder of the test's user that no group
// can write to: `orvanto()` in bin, its helper `mcp()` in
// libexec/orvanto, the resources in share/orvanto. An installed
// `orvanto` accepts on its channel only the helper beside it, the one
// `mcp()` names. The folder lies outside the build tree, where the
// application would take itself for the build's and expect the build's
// helper instead. Removed when the object goes. When the install fails,
// ready() is false and failure() says why.
//
// The test names the build tree and the cmake program, and depends on
// every target the install copies (`orvanto`, `orvanto-mcp`).

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace orvanto {

class PrefissoDiProva {
public:
    PrefissoDiProva(const std::filesystem::path& build, const std::string& cmake) {
        folder_ = std::make_unique<TemporaryFolder>();
        prefix_ = folder_->path() / "prefisso";
        std::filesystem::create_directories(prefix_);
        std::string output;
        const int status = runChild({cmake, "--install", build.string(), "--prefix", prefix_.string()}, &output);
        if (status != 0) {
            failure_ = "cmake --install ended with " + std::to_string(status) + ": " + output;
            return;
        }
        // Installed with the mode a package gives: writable by its owner alone.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_->path())) {
            struct stat info{};
            if (::lstat(entry.path().c_str(), &info) == 0 && !S_ISLNK(info.st_mode))
                ::chmod(entry.path().c_str(), info.st_mode & ~mode_t(S_IWGRP | S_IWOTH));
        }
        ::chmod(folder_->path().c_str(), 0755);
        for (const auto& program : {orvanto(), mcp()})
            if (::access(program.c_str(), X_OK) != 0) {
                failure_ = program.string() + " was not installed";
                return;
            }
        ready_ = true;
    }
    PrefissoDiProva(const PrefissoDiProva&) = delete;
    PrefissoDiProva& operator=(const PrefissoDiProva&) = delete;

    // One install for the whole test process (ctest runs each test in its
    // own), made by the first test that asks.
    static PrefissoDiProva& condiviso(const std::filesystem::path& build, const std::string& cmake) {
        static PrefissoDiProva prefisso(build, cmake);
        return prefisso;
    }

    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }

    const std::filesystem::path& path() const { return prefix_; }
    std::filesystem::path orvanto() const { return prefix_ / "bin/orvanto"; }
    std::filesystem::path mcp() const { return prefix_ / "libexec/orvanto/orvanto-mcp"; }

private:
    std::unique_ptr<TemporaryFolder> folder_;
    std::filesystem::path prefix_;
    bool ready_ = false;
    std::string failure_;
};

} // namespace orvanto
