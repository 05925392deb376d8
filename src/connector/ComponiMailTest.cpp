#include "connector/ComponiMail.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <csignal>
#include <sys/stat.h>
#include <thread>

using namespace orvanto;
namespace fs = std::filesystem;

namespace {

// A mail program that writes its arguments, one per NUL, and exits `codice`.
fs::path programma(const fs::path& cartella, int codice, const fs::path& registro) {
    const fs::path file = cartella / ("xdg-email-" + std::to_string(codice));
    std::ofstream(file) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << registro.string() << "'\nexit " << codice << "\n";
    ::chmod(file.c_str(), 0755);
    return file;
}

std::vector<std::string> argomenti(const fs::path& registro) {
    std::ifstream in(registro, std::ios::binary);
    const std::string tutto{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> parti;
    for (std::size_t inizio = 0; inizio < tutto.size();) {
        const auto fine = tutto.find('\0', inizio);
        parti.push_back(tutto.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    return parti;
}

TEST(ComponiMail, TheMailProgramGetsEachPartAsOneArgumentAndItsExitDecides) {
    TemporaryFolder temp;
    const fs::path registro = temp.path() / "argv";
    const std::string corpo = "Nero; $(rm -rf ~) `x`\n—\nriga 2";
    const fs::path log = temp.path() / "diagnostic 1.log";
    EXPECT_TRUE(componiConXdgEmail("--help@example.com", "Orvanto — diagnostic 1.log", corpo, log,
                                   programma(temp.path(), 0, registro).string()));
    EXPECT_EQ(argomenti(registro),
              (std::vector<std::string>{"--utf8", "--subject", "Orvanto — diagnostic 1.log", "--body", corpo,
                                        "--attach", log.string(), "--help@example.com"}));
    EXPECT_FALSE(componiConXdgEmail("a@example.com", "s", "b", log, programma(temp.path(), 3, registro).string()));
    EXPECT_FALSE(componiConXdgEmail("a@example.com", "s", "b", log, (temp.path() / "nessuno").string()));
}

TEST(ComponiMail, AMailProgramStillRunningHasTheMail) {
    TemporaryFolder temp;
    const fs::path file = temp.path() / "in-primo-piano";
    const fs::path pid = temp.path() / "pid";
    std::ofstream(file) << "#!/bin/sh\necho $$ > '" << pid.string() << "'\nexec sleep 60 </dev/null >/dev/null 2>&1\n";
    ::chmod(file.c_str(), 0755);
    EXPECT_TRUE(componiConXdgEmail("a@example.com", "s", "b", temp.path() / "x.log", file.string(),
                                   std::chrono::milliseconds(500)));
    // The mail program is ours to end.
    pid_t figlio = 0;
    const auto scadenza = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (figlio <= 0 && std::chrono::steady_clock::now() < scadenza) {
        std::ifstream(pid) >> figlio;
        if (figlio <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(figlio, 0);
    ::kill(figlio, SIGTERM);
}

} // namespace
