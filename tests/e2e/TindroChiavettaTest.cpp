// The receiver-only edition started from a "stick" that a udisks2 of our own
// lists: the copy on the stick runs a copy of itself from the session folder
// and quits; that copy ejects the stick and removes its folder as it ends on
// SIGTERM.

#include "platform/displays/TestXServer.hpp"
#include "platform/session/TestBus.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestUDisks2.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The exit status of `pid`, a child or a process left to us, within `limite`.
std::optional<int> finitoEntro(pid_t pid, Clock::duration limite) {
    const auto fine = Clock::now() + limite;
    for (;;) {
        int stato = 0;
        const pid_t r = ::waitpid(pid, &stato, WNOHANG);
        if (r == pid) return WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
        if (r < 0 || Clock::now() >= fine) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

// The runtime copies' folders in `sessione`.
std::vector<fs::path> copie(const fs::path& sessione) {
    std::vector<fs::path> trovate;
    std::error_code e;
    for (fs::directory_iterator voce(sessione, e), fine; !e && voce != fine; voce.increment(e))
        if (voce->path().filename().string().starts_with("tindro-")) trovate.push_back(voce->path());
    return trovate;
}

TEST(TindroChiavetta, TheStickCopyHandsOverToACopyInTheSessionFolderWhichCleansUpOnSigterm) {
    // The runtime copy's parent quits: it is left to this process, to be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TestXServer x(TestXServer::Kind::xvfb);
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    TemporaryFolder cartella;
    const fs::path chiavetta = cartella.path() / "TINDRO";
    const fs::path edizione = chiavetta / "Orvanto Tindro";
    fs::create_directories(edizione / "bin");
    fs::copy_file(ORVANTO_EXECUTABLE, edizione / "bin" / "orvanto");
    fs::create_directories(edizione / "share");
    fs::copy(ORVANTO_RESOURCES, edizione / "share" / "orvanto", fs::copy_options::recursive);
    cartella.write("TINDRO/Orvanto Tindro/share/orvanto/.receiver_only_edition", "");
    for (const char* f : {"home", "config", "data", "state", "cache", "run"})
        fs::create_directories(cartella.path() / f);
    fs::permissions(cartella.path() / "run", fs::perms::owner_all);

    bus.useAsSystemBus();
    TestUDisks2 udisks(std::vector<TestUDisks2::Disco>{
        {.nome = "sdb", .etichetta = "TINDRO", .montaggio = chiavetta.string()}});
    ASSERT_TRUE(udisks.running());

    const auto& base = cartella.path();
    const std::vector<std::string> ambiente{
        "HOME=" + (base / "home").string(),
        "XDG_CONFIG_HOME=" + (base / "config").string(),
        "XDG_DATA_HOME=" + (base / "data").string(),
        "XDG_STATE_HOME=" + (base / "state").string(),
        "XDG_CACHE_HOME=" + (base / "cache").string(),
        "XDG_RUNTIME_DIR=" + (base / "run").string(),
        "DISPLAY=" + x.name(),
        "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvanto-session-bus",
        "QT_QPA_PLATFORM=xcb",
        "ORVANTO_ROLE="};
    std::vector<std::string> variabili = ambiente;
    for (auto& v : currentEnvironment()) {
        const auto nome = v.substr(0, v.find('=') + 1);
        if (nome.starts_with("XDG_") || nome.starts_with("ORVANTO_") || nome == "DESKTOP_STARTUP_ID=")
            continue;
        if (std::none_of(variabili.begin(), variabili.end(),
                         [&](const std::string& e) { return e.starts_with(nome); }))
            variabili.push_back(v);
    }
    const fs::path registro = base / "orvanto.log";
    const int uscita = ::open(registro.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(uscita, 0);
    const pid_t dallaChiavetta = spawnProcess({(edizione / "bin" / "orvanto").string()}, variabili,
                                              {{STDOUT_FILENO, uscita}, {STDERR_FILENO, uscita}});
    ::close(uscita);
    ASSERT_GT(dallaChiavetta, 0);

    EXPECT_EQ(finitoEntro(dallaChiavetta, 60s), std::optional<int>(0)) << readFile(registro);
    const fs::path sessione = base / "run" / "orvanto";
    const auto trovate = copie(sessione);
    ASSERT_EQ(trovate.size(), 1u) << readFile(registro);
    const pid_t copia = static_cast<pid_t>(std::stol(trovate[0].filename().string().substr(7)));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(copia) + "/exe"), trovate[0] / "bin" / "orvanto");

    // Up once it knows itself for the runtime copy.
    const auto limite = Clock::now() + 60s;
    while (readFile(registro).find("Tindro: avviato dalla copia in") == std::string::npos &&
           Clock::now() < limite)
        std::this_thread::sleep_for(50ms);
    ASSERT_NE(readFile(registro).find("Tindro: avviato dalla copia in " + trovate[0].string()),
              std::string::npos)
        << readFile(registro);
    ::kill(copia, SIGTERM);
    EXPECT_EQ(finitoEntro(copia, 60s), std::optional<int>(0)) << readFile(registro);
    EXPECT_TRUE(copie(sessione).empty()) << readFile(registro);
    EXPECT_THAT(udisks.chiamate(2, 10s),
                ::testing::ElementsAre("Unmount /org/freedesktop/UDisks2/block_devices/sdb1",
                                       "PowerOff /org/freedesktop/UDisks2/drives/sdb"));
}

} // namespace
} // namespace orvanto
