#pragma once

// For tests only: a home of its own, with the desktop's folders inside it,
// so that no test ever reads or touches a real user's clients.

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace orvanto {

// A helper path that the clients' files name; nothing runs it.
inline const std::filesystem::path attrezzoDiProva = "/opt/orvanto/libexec/orvanto/orvanto-mcp";

class CasaDiProva : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        path_ = path ? path : "";
        ::setenv("HOME", casa().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (casa() / ".local/share").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (casa() / "sistema/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (casa() / ".config").c_str(), 1);
        ::unsetenv("CODEX_HOME");
    }
    void TearDown() override { ::setenv("PATH", path_.c_str(), 1); }

    const std::filesystem::path& casa() const { return cartella_.path(); }

    void scrivi(const std::filesystem::path& relativo, std::string_view testo, mode_t modo = 0644) const {
        cartella_.write(relativo, testo);
        std::filesystem::permissions(casa() / relativo, static_cast<std::filesystem::perms>(modo));
    }

    // A shell script, executable.
    void script(const std::filesystem::path& relativo, std::string_view corpo) const {
        scrivi(relativo, "#!/bin/sh\n" + std::string(corpo), 0755);
    }

    static mode_t modo(const std::filesystem::path& file) {
        struct stat info{};
        return ::lstat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }

private:
    TemporaryFolder cartella_;
    std::string path_;
};

} // namespace orvanto
