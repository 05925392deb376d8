#include "diagnostics/DiagnosticsLogger.hpp"

#include "platform/clipboard/Clipboard.hpp"
#include "platform/displays/TestXServer.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <utime.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The logs folder of a temporary state home, for one test.
class StatoDiProva : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_STATE_HOME", (radice.path() / "stato").c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

    fs::path cartella() const { return radice.path() / "stato" / "Orvanto" / "logs"; }
    // Made in the order of their dates: birth times, where the file system
    // keeps them, are the moment of writing; within one clock tick they are
    // equal, and the name (a start time) decides, so names ascend too.
    void log(const std::string& nome, std::time_t quando) {
        radice.write(cartella() / nome, "x");
        const utimbuf date{quando, quando};
        ASSERT_EQ(::utime((cartella() / nome).c_str(), &date), 0);
    }

    TemporaryFolder radice;
};

// Another program's view of the clipboard, read and waited for.
std::optional<std::string> incollato(Clipboard& altro) {
    std::promise<Clipboard::Offer> risposta;
    auto futuro = risposta.get_future();
    altro.read({4096, {}}, [&](Clipboard::Offer offerta) { risposta.set_value(std::move(offerta)); });
    if (futuro.wait_for(10s) != std::future_status::ready) return std::nullopt;
    return futuro.get().text;
}

using DiagnosticsLoggerAppunti = StatoDiProva;

TEST_F(DiagnosticsLoggerAppunti, PathOfTheNewestLogOnTheClipboardNothingWithoutOne) {
    TestXServer server{TestXServer::Kind::xvfb, "640x480x24"};
    if (!server.running()) GTEST_SKIP() << server.failure();
    auto altro = Clipboard::x11(server.name());
    altro->write("di prima");
    auto ambiente = DiagnosticsLogger::Ambiente::sistema();
    ambiente.appunti = [&server] { return Clipboard::x11(server.name()); };
    DiagnosticsLogger logger(ambiente);

    EXPECT_FALSE(logger.copiaPercorso());
    EXPECT_EQ(incollato(*altro), "di prima") << "the clipboard untouched";

    // Without a capture since launch, the newest log of the folder.
    const std::time_t ora = std::time(nullptr);
    fs::create_directories(cartella());
    log("diagnostic-1.log", ora - 3600);
    log("diagnostic-2.log", ora - 60);
    const auto prima = altro->changeCount();
    EXPECT_TRUE(logger.copiaPercorso());
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (altro->changeCount() == prima && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(incollato(*altro), (cartella() / "diagnostic-2.log").string());
}

TEST_F(StatoDiProva, OpeningTheFolderOnlyWhenItResolves) {
    DiagnosticsLogger logger;
    std::vector<fs::path> aperte;
    logger.apriCartella = [&aperte](const fs::path& cartella) { aperte.push_back(cartella); };
    logger.apriCartellaLog();
    ASSERT_EQ(aperte, std::vector<fs::path>{cartella()});
    EXPECT_TRUE(fs::is_directory(cartella())) << "made when missing";

    const char* casa = std::getenv("HOME");
    const std::string casaPrima = casa ? casa : "";
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    logger.apriCartellaLog();
    EXPECT_EQ(aperte.size(), 1u) << "no folder, nothing opened";
    EXPECT_TRUE(DiagnosticsLogger::elencoLog().empty());
    if (casa) ::setenv("HOME", casaPrima.c_str(), 1);
}

TEST_F(StatoDiProva, NothingCapturedNothingToMeasure) {
    DiagnosticsLogger logger;
    EXPECT_FALSE(logger.isActive());
    EXPECT_EQ(logger.currentLogURL(), std::nullopt);
    EXPECT_EQ(logger.sessionStartedAt(), std::nullopt);
    EXPECT_EQ(logger.dimensioneLogCorrente(), 0);
    EXPECT_EQ(logger.ferma(), std::nullopt);
    logger.chiudiScheda("Cambio ruolo");
    EXPECT_FALSE(fs::exists(cartella())) << "nothing written while off";

    const std::time_t ora = std::time(nullptr);
    fs::create_directories(cartella());
    log("diagnostic-1-vecchio.log", ora - 7200);
    log("diagnostic-2-nuovo.log", ora - 10);
    log("note.txt", ora);
    EXPECT_EQ(DiagnosticsLogger::elencoLog(),
              (std::vector<fs::path>{cartella() / "diagnostic-2-nuovo.log", cartella() / "diagnostic-1-vecchio.log"}));
}

} // namespace
} // namespace orvanto
