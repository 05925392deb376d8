// A notice in a window of its own process: a stand-in for our executable
// takes title and body as single arguments, whatever they hold, and
// outlives the process that started it.

#include "app/AvvisoIndipendente.hpp"

#include "support/CapturedLog.hpp"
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

// A program that writes each argument to `out`, NUL-terminated, then,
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

TEST(AvvisoIndipendente, OurWindowGetsEachTextWholeAndOutlivesItsStarter) {
    // The starter: this test run again, quitting once it has started the window.
    if (std::getenv("ORVANTO_TEST_AVVISO"))
        std::_Exit(AvvisoIndipendente::apri(titolo, corpo, std::getenv("ORVANTO_TEST_AVVISO")) ? 0 : 3);
    TemporaryFolder cartella;
    const auto out = cartella.path() / "finestra.args";
    stub(cartella.path(), "orvanto", out);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const int stato = runChild({"env", "ORVANTO_TEST_AVVISO=" + (cartella.path() / "orvanto").string(), ownExecutable(),
                                std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
    EXPECT_EQ(stato, 0) << "the starter quits at once";
    ASSERT_TRUE(appare(out, 5s));
    const auto parole = argomenti(leggi(out));
    EXPECT_EQ(parole, (std::vector<std::string>{AvvisoIndipendente::argomento, titolo, corpo}));
    EXPECT_TRUE(appare(out.string() + ".vivo", 5s)) << "the notice lives on after its starter";
    // What the window's process reads back from that command line.
    ASSERT_TRUE(AvvisoIndipendente::richiesta(parole));
    EXPECT_EQ(AvvisoIndipendente::richiesta(parole)->titolo, titolo);
    EXPECT_EQ(AvvisoIndipendente::richiesta(parole)->corpo, corpo);
}

TEST(AvvisoIndipendente, OnlyItsOwnCommandLineAsksForTheWindow) {
    const std::vector<std::string> altre[] = {
        {},
        {AvvisoIndipendente::argomento},
        {AvvisoIndipendente::argomento, titolo},
        {AvvisoIndipendente::argomento, titolo, corpo, "in più"},
        {"--versione", titolo, corpo},
    };
    for (const auto& riga : altre) EXPECT_FALSE(AvvisoIndipendente::richiesta(riga)) << riga.size();
}

TEST(AvvisoIndipendente, AnExecutableThatCannotStartIsSaid) {
    CapturedLog log;
    EXPECT_FALSE(AvvisoIndipendente::apri(titolo, corpo, "/nonexistent/orvanto"));
    const auto righe = log.lines();
    ASSERT_EQ(righe.size(), 1u);
    EXPECT_NE(righe[0].find("/nonexistent/orvanto"), std::string::npos) << righe[0];
}

} // namespace
} // namespace orvanto
