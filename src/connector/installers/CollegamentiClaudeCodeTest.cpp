#include "connector/installers/Collegamenti.hpp"

#include "connector/installers/CasaDiProva.hpp"
#include "support/Zombie.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Caso = Collegamenti::Guasto::Caso;
using Stato = StatoCollegamento;


// Records how it was run, and keeps ~/.claude.json as the real one would.
constexpr std::string_view claudeFinto = R"(
{ printf 'argv'; for a in "$@"; do printf ' [%s]' "$a"; done; printf '\n'; } >> "$HOME/claude.log"
printf '%s\n' "$PATH" > "$HOME/path.log"
printf '%s\n' "$HOME" > "$HOME/home.log"
case "$2" in
add) eval ultimo=\${$#}
     printf '{"mcpServers":{"orvanto":{"command":"%s","args":[]}}}' "$ultimo" > "$HOME/.claude.json" ;;
remove) printf '{"mcpServers":{}}' > "$HOME/.claude.json"; [ -n "$RIMOZIONE_FALLISCE" ] && exit 1 ;;
esac
exit 0
)";

class CollegamentiClaudeCode : public CasaDiProva {
protected:
    void SetUp() override {
        CasaDiProva::SetUp();
        // Only what a test puts there.
        fs::create_directories(casa() / "vuota");
        ::setenv("PATH", (casa() / "vuota").c_str(), 1);
    }

    static bool claudeNelSistema() {
        return ::access("/usr/local/bin/claude", X_OK) == 0 || ::access("/usr/bin/claude", X_OK) == 0;
    }

    std::string registro() const { return readFile(casa() / "claude.log"); }
    void configurazione(std::string_view json) const { scrivi(".claude.json", json); }
};

std::string voce(std::string_view comando) {
    return R"({"mcpServers":{"orvanto":{"command":")" + std::string(comando) + R"(","args":[]}}})";
}

TEST_F(CollegamentiClaudeCode, ReadsTheStateFromClaudeJson) {
    const struct {
        std::optional<std::string> json;
        Stato atteso;
    } casi[] = {
        {std::nullopt, Stato::no},
        {"not json", Stato::no},
        {"[]", Stato::no},
        {"{}", Stato::no},
        {R"({"mcpServers":[]})", Stato::no},
        {R"({"mcpServers":{"other":{}}})", Stato::no},
        {R"({"mcpServers":{"orvanto":"x"}})", Stato::no},
        {voce(attrezzoDiProva.string()), Stato::si},
        {voce("/home/u/old build/orvanto-mcp"), Stato::daAggiornare},
        {voce("/usr/bin/someone-else"), Stato::altro},
        {R"({"mcpServers":{"orvanto":{"args":[]}}})", Stato::altro},
        {R"({"mcpServers":{"orvanto":{"command":7}}})", Stato::altro},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.json.value_or("(no file)"));
        fs::remove(casa() / ".claude.json");
        if (caso.json) configurazione(*caso.json);
        EXPECT_EQ(Collegamenti::statoClaudeCode(casa(), attrezzoDiProva), caso.atteso);
    }
}

TEST_F(CollegamentiClaudeCode, TheFirstCandidateFoundIsUsedWithItsFolderFirstOnPath) {
    script(".claude/local/claude", claudeFinto);
    EXPECT_EQ(Collegamenti::trovaClaudeCode(casa()), casa() / ".claude/local/claude");

    ASSERT_EQ(Collegamenti::installaClaudeCode(casa(), attrezzoDiProva), std::nullopt);
    EXPECT_EQ(registro(), "argv [mcp] [add] [--scope] [user] [orvanto] [--] [" + attrezzoDiProva.string() + "]\n");
    EXPECT_EQ(readFile(casa() / "path.log"), (casa() / ".claude/local").string() + ":" +
                                                 (casa() / ".local/bin").string() + ":/usr/local/bin:/usr/bin:/bin\n");
    EXPECT_EQ(readFile(casa() / "home.log"), casa().string() + "\n");
    EXPECT_EQ(Collegamenti::statoClaudeCode(casa(), attrezzoDiProva), Stato::si);

    // Installed already: nothing runs.
    ASSERT_EQ(Collegamenti::installaClaudeCode(casa(), attrezzoDiProva), std::nullopt);
    EXPECT_EQ(registro(), "argv [mcp] [add] [--scope] [user] [orvanto] [--] [" + attrezzoDiProva.string() + "]\n");

    script(".local/bin/claude", claudeFinto);
    EXPECT_EQ(Collegamenti::trovaClaudeCode(casa()), casa() / ".local/bin/claude");
    // A file that cannot run is no command.
    fs::permissions(casa() / ".local/bin/claude", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Collegamenti::trovaClaudeCode(casa()), casa() / ".claude/local/claude");
}

TEST_F(CollegamentiClaudeCode, AnNvmInstallOnThisProcessPathRunsThroughItsNode) {
    if (claudeNelSistema()) GTEST_SKIP() << "a claude command is installed on this machine";
    const auto bin = casa() / ".nvm/versions/node/v22.1.0/bin";
    scrivi(bin / "claude", "#!/usr/bin/env node\n// the real one is JavaScript\n", 0755);
    // The node beside it: the script's path, then the arguments.
    script(bin / "node", "shift\n" + std::string(claudeFinto));
    ::setenv("PATH", ((casa() / "vuota").string() + ":relative:" + bin.string()).c_str(), 1);

    EXPECT_EQ(Collegamenti::trovaClaudeCode(casa()), bin / "claude");
    ASSERT_EQ(Collegamenti::installaClaudeCode(casa(), attrezzoDiProva), std::nullopt);
    EXPECT_EQ(registro(), "argv [mcp] [add] [--scope] [user] [orvanto] [--] [" + attrezzoDiProva.string() + "]\n");
}

TEST_F(CollegamentiClaudeCode, NoCommandFailsBeforeTheStateIsRead) {
    if (claudeNelSistema()) GTEST_SKIP() << "a claude command is installed on this machine";
    EXPECT_EQ(Collegamenti::trovaClaudeCode(casa()), std::nullopt);
    // Read first, this entry would refuse as another's.
    configurazione(voce("/usr/bin/someone-else"));
    EXPECT_EQ(Collegamenti::installaClaudeCode(casa(), attrezzoDiProva), (Collegamenti::Guasto{Caso::comando, "claude"}));
    configurazione(voce(Collegamenti::percorsoAttrezzo().string()));
    EXPECT_EQ(Collegamenti::togliClaudeCode(casa()), (Collegamenti::Guasto{Caso::comando, "claude"}));
}

TEST_F(CollegamentiClaudeCode, AnOldEntryIsRemovedThenAddedEvenWhenTheRemovalFails) {
    script(".local/bin/claude", claudeFinto);
    configurazione(voce("/old/place/orvanto-mcp"));
    ::setenv("RIMOZIONE_FALLISCE", "1", 1);
    ASSERT_EQ(Collegamenti::installaClaudeCode(casa(), attrezzoDiProva), std::nullopt);
    ::unsetenv("RIMOZIONE_FALLISCE");
    EXPECT_EQ(registro(), "argv [mcp] [remove] [--scope] [user] [orvanto]\n"
                          "argv [mcp] [add] [--scope] [user] [orvanto] [--] [" +
                              attrezzoDiProva.string() + "]\n");
    EXPECT_EQ(Collegamenti::statoClaudeCode(casa(), attrezzoDiProva), Stato::si);
}

TEST_F(CollegamentiClaudeCode, AnotherServerUnderTheNameIsNeverTouched) {
    script(".local/bin/claude", claudeFinto);
    configurazione(R"({"mcpServers":{"orvanto":{"url":"https://example.org/mcp"}}})");
    EXPECT_EQ(Collegamenti::installaClaudeCode(casa(), attrezzoDiProva), (Collegamenti::Guasto{Caso::giaDiAltri, {}}));
    EXPECT_EQ(Collegamenti::togliClaudeCode(casa()), (Collegamenti::Guasto{Caso::giaDiAltri, {}}));
    EXPECT_FALSE(fs::exists(casa() / "claude.log"));
}

TEST_F(CollegamentiClaudeCode, RemovalRunsTheRemoveCommand) {
    script(".local/bin/claude", claudeFinto);
    configurazione(voce(Collegamenti::percorsoAttrezzo().string()));
    ASSERT_EQ(Collegamenti::togliClaudeCode(casa()), std::nullopt);
    EXPECT_EQ(registro(), "argv [mcp] [remove] [--scope] [user] [orvanto]\n");
    EXPECT_EQ(Collegamenti::statoClaudeCode(casa(), Collegamenti::percorsoAttrezzo()), Stato::no);
}

TEST_F(CollegamentiClaudeCode, AFailingCommandGivesItsFirstCharacters) {
    // Two bytes a character: the cut counts characters.
    script(".local/bin/claude", "i=0; while [ $i -lt 400 ]; do printf 'é'; i=$((i+1)); done; echo oops >&2; exit 1\n");
    std::string trecento;
    for (int i = 0; i < 300; ++i) trecento += "é";
    EXPECT_EQ(Collegamenti::installaClaudeCode(casa(), attrezzoDiProva), (Collegamenti::Guasto{Caso::comando, trecento}));

    script(".local/bin/claude", "echo 'Error: not logged in' >&2; exit 3\n");
    configurazione(voce(Collegamenti::percorsoAttrezzo().string()));
    EXPECT_EQ(Collegamenti::togliClaudeCode(casa()),
              (Collegamenti::Guasto{Caso::comando, "Error: not logged in\n"}));
}

TEST_F(CollegamentiClaudeCode, ALargeOutputNeverBlocksTheCommand) {
    script("claude", "head -c 204800 /dev/zero | tr '\\000' a; printf '\\377'\n");
    const auto esito = Collegamenti::eseguiClaude(casa() / "claude", {}, casa());
    EXPECT_TRUE(esito.riuscita);
    EXPECT_EQ(esito.testo, std::string(300, 'a'));
}

TEST_F(CollegamentiClaudeCode, ACommandThatCannotStartSaysWhy) {
    scrivi("claude", "not a program", 0644);
    const auto esito = Collegamenti::eseguiClaude(casa() / "claude", {}, casa());
    EXPECT_FALSE(esito.riuscita);
    EXPECT_EQ(esito.testo, "Permission denied");
}

pid_t pidIn(const fs::path& file) {
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

// Gone, or dead and waiting for a reaper that is not this process.
bool finito(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string riga;
    if (!std::getline(stat, riga)) return true;
    return riga.substr(riga.rfind(')') + 2, 1) == "Z" && ::kill(pid, 0) != 0;
}

TEST_F(CollegamentiClaudeCode, ACommandPastItsDeadlineIsEndedWithItsChildren) {
    // Deaf to SIGTERM, and so is its child: only the SIGKILL after it ends them.
    script("claude", "trap '' TERM\nsleep 300 &\necho $! > \"$HOME/figlio\"\necho $$ > \"$HOME/padre\"\nwait\nwait\n");
    const auto esito = Collegamenti::eseguiClaude(casa() / "claude", {}, casa(), 5s);
    EXPECT_FALSE(esito.riuscita);
    EXPECT_EQ(esito.testo, "timeout");

    const pid_t padre = pidIn(casa() / "padre");
    const pid_t figlio = pidIn(casa() / "figlio");
    ASSERT_GT(padre, 0);
    ASSERT_GT(figlio, 0);
    // Reaped here: not even a zombie is left of it.
    EXPECT_EQ(::kill(padre, 0), -1);
    EXPECT_EQ(zombieDi(::getpid()), 0);
    const auto scadenza = std::chrono::steady_clock::now() + 30s;
    while (!finito(figlio) && std::chrono::steady_clock::now() < scadenza) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(finito(figlio));
}

} // namespace
} // namespace orvanto
