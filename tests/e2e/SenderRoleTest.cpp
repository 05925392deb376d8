// The orvanto application started in the sender role on a private X server,
// inside the avahi sandbox with a cable that reads as Thunderbolt, so that
// its discovery asks only the sandbox's daemon and its start check passes.
#include "platform/displays/TestXServer.hpp"
#include "support/AvahiSandbox.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The cable: one end of a veth pair named as a Thunderbolt bridge, with a
// link-local address, and /sys of this namespace so that the application
// sees it (and not the machine's interfaces).
std::string posaIlCavo() {
    if (runChild({"mount", "-t", "sysfs", "sysfs", "/sys"}) != 0) return "cannot mount sysfs in the sandbox";
    if (runChild({"ip", "link", "add", "thunderbolt0", "type", "veth", "peer", "name", "tbpeer0"}) != 0)
        return "cannot make a veth pair";
    if (runChild({"ip", "addr", "add", "169.254.50.1/16", "dev", "thunderbolt0"}) != 0 ||
        runChild({"ip", "link", "set", "thunderbolt0", "up"}) != 0 || runChild({"ip", "link", "set", "tbpeer0", "up"}) != 0)
        return "cannot bring the cable up";
    return {};
}

class Applicazione {
public:
    Applicazione(const std::string& display, const std::filesystem::path& base) : log_(base / "orvanto.log") {
        for (const char* folder : {"home", "config", "data", "state", "run"})
            std::filesystem::create_directories(base / folder);
        ::chmod((base / "run").c_str(), 0700);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            auto name = entry.substr(0, entry.find('='));
            if (name == "HOME" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
                name.substr(0, 4) == "XDG_" || name.substr(0, 8) == "ORVANTO_")
                continue;
            env.emplace_back(entry);
        }
        env.push_back("HOME=" + (base / "home").string());
        env.push_back("XDG_CONFIG_HOME=" + (base / "config").string());
        env.push_back("XDG_DATA_HOME=" + (base / "data").string());
        env.push_back("XDG_STATE_HOME=" + (base / "state").string());
        env.push_back("XDG_RUNTIME_DIR=" + (base / "run").string());
        env.push_back("DISPLAY=" + display);
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("ORVANTO_ROLE=sender");
        pid_ = spawnLogged({ORVANTO_EXECUTABLE}, env, log_);
    }
    ~Applicazione() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool mostraEntro(const std::string& testo, Clock::duration limite) const {
        const auto fine = Clock::now() + limite;
        while (log().find(testo) == std::string::npos) {
            if (Clock::now() >= fine) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    std::optional<int> terminaEntro(Clock::duration limite) {
        ::kill(pid_, SIGTERM);
        const auto fine = Clock::now() + limite;
        while (Clock::now() < fine) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace

TEST(SenderRole, StartsChecksItsCableBrowsesAndStopsOnSigterm) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    if (auto motivo = posaIlCavo(); !motivo.empty()) GTEST_SKIP() << motivo;
    TestXServer x(TestXServer::Kind::xvfb);
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();
    TemporaryFolder cartella;
    Applicazione app(x.name(), cartella.path());

    ASSERT_TRUE(app.mostraEntro("[BonjourBrowser] 🔍 Browsing per '_orvanto._udp' (timeout 60s)", 20s)) << app.log();
    const std::string avvio = app.log();
    for (const std::string riga : {"[SenderEngine] === Orvanto ", " — modalità Sender ===", "[SenderEngine] Config:",
                                   "[SenderEngine]   UDP payload max:      1432 bytes",
                                   "[SenderEngine] ✅ Preflight OK: thunderbolt0 «", " IP=169.254.50.1"})
        EXPECT_NE(avvio.find(riga), std::string::npos) << riga << "\n" << avvio;

    EXPECT_EQ(app.terminaEntro(20s), std::optional<int>(0)) << app.log();
    const std::string fine = app.log();
    const auto sigterm = fine.find("SIGTERM ricevuto");
    const auto stop = fine.find("[SenderEngine] Stopping Sender engine…");
    ASSERT_NE(sigterm, std::string::npos) << fine;
    ASSERT_NE(stop, std::string::npos) << fine;
    EXPECT_LT(sigterm, stop);
}
