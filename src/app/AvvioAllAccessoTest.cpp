#include "app/AvvioAllAccesso.hpp"

#include "platform/resources/Resources.hpp"
#include "support/CapturedLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvanto {
namespace {
namespace fs = std::filesystem;

// A copy of this binary started with ORVANTO_TEST_CHILD=login answers, by
// its exit status, whether it sees a launch at login, and runs no test.
const bool childAnswered = [] {
    const char* role = std::getenv("ORVANTO_TEST_CHILD");
    if (role && std::string(role) == "login") ::_exit(AvvioAllAccesso::apertoAlLogin() ? 0 : 1);
    return false;
}();

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class AvvioAllAccessoTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", ("relative:" + (root / "system").string() + ":" + (root / "vendor").string()).c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_DIRS"); }

    fs::path entry() const { return root / "autostart" / "orvanto.desktop"; }

    // The messages logged since the start or the last forgetLines(), without
    // time and tag.
    std::vector<std::string> lines() const {
        const auto all = log.lines();
        std::vector<std::string> messages;
        for (auto line = all.begin() + static_cast<std::ptrdiff_t>(forgotten); line != all.end(); ++line) {
            const auto tag = line->find("] [Orvanto] ");
            messages.push_back(tag == std::string::npos ? *line : line->substr(tag + 12));
        }
        return messages;
    }
    void forgetLines() { forgotten = log.lines().size(); }

    TemporaryFolder folder;
    const fs::path root = folder.path();
    CapturedLog log;
    std::size_t forgotten = 0;
};

const std::string ourEntry = "[Desktop Entry]\nType=Application\nName=Orvanto\nExec=/elsewhere/orvanto --al-login\n";
const std::string hiddenEntry = ourEntry + "Hidden=true\n";

TEST_F(AvvioAllAccessoTest, TheFolderFollowsXdgConfigHome) {
    EXPECT_EQ(AvvioAllAccesso::cartella(), root / "autostart");
}

struct Case {
    const char* name;
    std::optional<std::string> before; // the entry's text, none for no entry
    bool wanted;
    bool attivoBefore;
    std::vector<std::string> expectedLines;
    bool entryAfter;
};

TEST_F(AvvioAllAccessoTest, SwitchingOnAndOff) {
    const std::vector<Case> cases{
        {"on from nothing", std::nullopt, true, false, {"🔑 Apri al login: accesa → ora si apre al login"}, true},
        {"already on: nothing written, nothing logged", ourEntry, true, true, {}, true},
        {"Hidden=true reads as off and is replaced", hiddenEntry, true, false,
         {"🔑 Apri al login: accesa → ora si apre al login"}, true},
        {"off removes the entry", ourEntry, false, true, {"🔑 Apri al login: spenta → ora non si apre al login"},
         false},
        {"off with nothing there logs only the final line", std::nullopt, false, false,
         {"🔑 Apri al login: spenta → ora non si apre al login"}, false},
        {"off removes a hidden entry too", hiddenEntry, false, false,
         {"🔑 Apri al login: spenta → ora non si apre al login"}, false},
        {"Hidden in another group does not count", ourEntry + "[Desktop Action x]\nHidden=true\n", false, true,
         {"🔑 Apri al login: spenta → ora non si apre al login"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(root / "autostart", ignored);
        if (c.before) writeFile(entry(), *c.before);
        forgetLines();

        EXPECT_EQ(AvvioAllAccesso::attivo(), c.attivoBefore);
        EXPECT_EQ(AvvioAllAccesso::imposta(c.wanted), AvvioAllAccesso::Esito::fatto);
        EXPECT_EQ(AvvioAllAccesso::attivo(), c.wanted);
        EXPECT_EQ(lines(), c.expectedLines);
        EXPECT_EQ(fs::exists(entry()), c.entryAfter);
        if (c.wanted && c.attivoBefore) {
            EXPECT_EQ(readFile(entry()), *c.before);
        }
    }
}

TEST_F(AvvioAllAccessoTest, ASystemWideEntryCountsAndIsMaskedByTheUsersHiddenOne) {
    EXPECT_EQ(AvvioAllAccesso::cartelleDiSistema(),
              (std::vector<fs::path>{root / "system" / "autostart", root / "vendor" / "autostart"}));
    const fs::path system = root / "vendor" / "autostart" / "orvanto.desktop";
    writeFile(system, ourEntry);
    EXPECT_TRUE(AvvioAllAccesso::attivo());

    EXPECT_EQ(AvvioAllAccesso::imposta(false), AvvioAllAccesso::Esito::fatto);
    EXPECT_FALSE(AvvioAllAccesso::attivo());
    EXPECT_EQ(readFile(system), ourEntry) << "the system-wide entry is left alone";
    ASSERT_TRUE(fs::exists(entry()));
    EXPECT_NE(readFile(entry()).find("Hidden=true"), std::string::npos);

    EXPECT_EQ(AvvioAllAccesso::imposta(true), AvvioAllAccesso::Esito::fatto);
    EXPECT_TRUE(AvvioAllAccesso::attivo());
    EXPECT_EQ(readFile(entry()).find("Hidden=true"), std::string::npos);

    // A system-wide entry that is itself hidden counts as off; an earlier
    // folder's entry comes before a later one's.
    writeFile(root / "system" / "autostart" / "orvanto.desktop", hiddenEntry);
    fs::remove(entry());
    EXPECT_FALSE(AvvioAllAccesso::attivo());
    EXPECT_EQ(AvvioAllAccesso::imposta(false), AvvioAllAccesso::Esito::fatto);
    EXPECT_FALSE(fs::exists(entry())) << "nothing to mask";
}

TEST_F(AvvioAllAccessoTest, TheWrittenEntryStartsThisExecutableAtLogin) {
    ASSERT_EQ(AvvioAllAccesso::imposta(true), AvvioAllAccesso::Esito::fatto);
    std::string text = readFile(entry());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=orvanto\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=" + AvvioAllAccesso::rigaExec(Resources::executablePath()) + "\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "autostart"), fs::directory_iterator()), 1);
}

TEST_F(AvvioAllAccessoTest, AFolderThatCannotBeMadeEndsNotAttained) {
    writeFile(root / "autostart", "a file where the folder should be");
    EXPECT_EQ(AvvioAllAccesso::imposta(true), AvvioAllAccesso::Esito::nonRiuscito);
    EXPECT_FALSE(AvvioAllAccesso::attivo());
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_TRUE(lines()[0].starts_with("🔑 Apri al login: register: ")) << lines()[0];
    EXPECT_EQ(lines()[1], "🔑 Apri al login: accesa → ora non si apre al login");
}

TEST_F(AvvioAllAccessoTest, AnEntryThatCannotBeRemovedEndsNotAttained) {
    writeFile(entry(), ourEntry);
    fs::permissions(root / "autostart", fs::perms::owner_read | fs::perms::owner_exec);
    if (::access((root / "autostart").c_str(), W_OK) == 0) GTEST_SKIP() << "running as a user that ignores permissions";
    EXPECT_EQ(AvvioAllAccesso::imposta(false), AvvioAllAccesso::Esito::nonRiuscito);
    fs::permissions(root / "autostart", fs::perms::owner_all);
    EXPECT_TRUE(AvvioAllAccesso::attivo());
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_TRUE(lines()[0].starts_with("🔑 Apri al login: unregister: ")) << lines()[0];
    EXPECT_EQ(lines()[1], "🔑 Apri al login: spenta → ora si apre al login");
}

TEST(AvvioAllAccessoExec, QuotesAndEscapesByTheDesktopEntryRules) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/usr/bin/orvanto", "/usr/bin/orvanto --al-login"},
        {"/opt/Le mie app/orvanto", "\"/opt/Le mie app/orvanto\" --al-login"},
        {"/opt/a$b/\"q\"", "\"/opt/a\\\\$b/\\\\\"q\\\\\"\" --al-login"},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\" --al-login"},
        {"/opt/100%/orvanto", "/opt/100%%/orvanto --al-login"},
    };
    for (const auto& [path, exec] : cases) EXPECT_EQ(AvvioAllAccesso::rigaExec(path), exec) << path;
}

// The desktop's own launcher reads the entry back into the same arguments.
TEST_F(AvvioAllAccessoTest, ADesktopLauncherRunsAPathWithBlanksAndQuotes) {
    if (::access("/usr/bin/gio", X_OK) != 0) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    fs::path program = root / "Le mie app $HOME \"uno\" \\ `x`" / "orvanto";
    fs::path record = root / "argomenti.txt";
    writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$REGISTRO.tmp\" && mv \"$REGISTRO.tmp\" \"$REGISTRO\"\n");
    fs::permissions(program, fs::perms::owner_all);
    fs::path desktop = root / "prova.desktop";
    writeFile(desktop, "[Desktop Entry]\nType=Application\nName=Prova\nExec=" + AvvioAllAccesso::rigaExec(program) + "\n");

    std::vector<std::string> environment{"REGISTRO=" + record.string(), "PATH=/usr/bin:/bin",
                                         "HOME=" + root.string(), "XDG_CONFIG_HOME=" + root.string()};
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string gio = "/usr/bin/gio", launch = "launch", file = desktop.string();
    char* argv[] = {gio.data(), launch.data(), file.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, gio.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(readFile(record), program.string() + "\n--al-login\n");
}

int runSelf(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{"/proc/self/exe", "--gtest_filter=-*"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string role = "ORVANTO_TEST_CHILD=login";
    char* envp[] = {role.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AvvioAllAccessoLaunch, OnlyTheLoginArgumentTellsALaunchAtLogin) {
    EXPECT_FALSE(AvvioAllAccesso::apertoAlLogin());
    EXPECT_EQ(runSelf({"--al-login"}), 0);
    EXPECT_EQ(runSelf({}), 1);
    EXPECT_EQ(runSelf({"--al-login=1", "al-login"}), 1);
}

} // namespace
} // namespace orvanto
