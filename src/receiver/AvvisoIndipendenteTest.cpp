// The connection-lost notice: a stub zenity on PATH takes title and body as
// single arguments, whatever they hold, and outlives the process that
// started it; without zenity, notify-send gets them with its markup escaped.

#include "receiver/AvvisoIndipendente.hpp"

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

const std::string titolo = "Connessione \"persa\"";
const std::string corpo = "Dal Mac C:\\principale <niente> & altro\nda 4 secondi";

std::string leggi(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool appare(const std::filesystem::path& file, std::chrono::milliseconds limite) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fine) {
        if (std::filesystem::exists(file)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A tool on PATH that writes each argument to `out`, NUL-terminated, then,
// a second later, "vivo" to `out`.vivo.
void stub(const std::filesystem::path& cartella, const std::string& nome, const std::filesystem::path& out) {
    const auto file = cartella / nome;
    std::ofstream(file) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << out.string()
                        << ".tmp'\n/bin/mv '" << out.string() << ".tmp' '" << out.string() << "'\n/bin/sleep 1\necho vivo > '"
                        << out.string() << ".vivo'\n";
    ::chmod(file.c_str(), 0755);
}

std::vector<std::string> argomenti(const std::string& testo) {
    std::vector<std::string> fuori;
    std::size_t inizio = 0;
    for (auto fine = testo.find('\0'); fine != std::string::npos; fine = testo.find('\0', inizio)) {
        fuori.push_back(testo.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    return fuori;
}

TEST(AvvisoIndipendente, ZenityGetsEachTextWholeAndOutlivesItsStarter) {
    if (std::getenv("ORVANTO_TEST_AVVISO")) {
        std::string errore;
        std::_Exit(AvvisoIndipendente::apri(titolo, corpo, errore) ? 0 : 3);
    }
    TemporaryFolder cartella;
    const auto out = cartella.path() / "zenity.args";
    stub(cartella.path(), "zenity", out);
    const std::string path = cartella.path().string() + ":" + std::getenv("PATH");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const int stato = runChild({"env", "ORVANTO_TEST_AVVISO=1", "PATH=" + path, ownExecutable(),
                                std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
    EXPECT_EQ(stato, 0) << "the starter quits at once";
    ASSERT_TRUE(appare(out, 5s));
    EXPECT_EQ(argomenti(leggi(out)),
              (std::vector<std::string>{"--warning", "--no-markup", "--title", titolo, "--text", corpo}));
    EXPECT_TRUE(appare(out.string() + ".vivo", 5s)) << "the notice lives on after its starter";
}

TEST(AvvisoIndipendente, WithoutZenityNotifySendGetsEscapedMarkup) {
    TemporaryFolder cartella;
    const auto out = cartella.path() / "notify.args";
    stub(cartella.path(), "notify-send", out);
    const std::string vecchio = std::getenv("PATH");
    // Only the stub's folder: no zenity to find.
    ::setenv("PATH", cartella.path().c_str(), 1);
    std::string errore;
    const bool partito = AvvisoIndipendente::apri(titolo, corpo, errore);
    ::setenv("PATH", vecchio.c_str(), 1);
    ASSERT_TRUE(partito) << errore;
    ASSERT_TRUE(appare(out, 5s));
    EXPECT_EQ(argomenti(leggi(out)),
              (std::vector<std::string>{"-u", "critical", titolo,
                                        "Dal Mac C:\\principale &lt;niente&gt; &amp; altro\nda 4 secondi"}));
}

TEST(AvvisoIndipendente, NeitherToolSaysWhy) {
    TemporaryFolder vuota;
    const std::string vecchio = std::getenv("PATH");
    ::setenv("PATH", vuota.path().c_str(), 1);
    std::string errore;
    EXPECT_FALSE(AvvisoIndipendente::apri(titolo, corpo, errore));
    ::setenv("PATH", vecchio.c_str(), 1);
    EXPECT_NE(errore.find("zenity"), std::string::npos);
    EXPECT_NE(errore.find("notify-send"), std::string::npos);
}

} // namespace
} // namespace orvanto
