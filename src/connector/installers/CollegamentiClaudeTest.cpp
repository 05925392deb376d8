#include "connector/installers/Collegamenti.hpp"

#include "connector/installers/CasaDiProva.hpp"
#include "connector/installers/ProcessoFiglio.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

extern char** environ;

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Stato = StatoCollegamento;

class CollegamentiClaude : public CasaDiProva {
protected:
    void SetUp() override {
        CasaDiProva::SetUp();
        scrivi("attrezzo/orvanto-mcp", "\x7f" "ELF the helper", 0755);
    }
    fs::path attrezzo() const { return casa() / "attrezzo/orvanto-mcp"; }
    void estensione(const std::string& cartella, std::optional<std::string_view> contenuto) const {
        const fs::path dove = ".config/Claude/Claude Extensions/" + cartella;
        fs::create_directories(casa() / dove);
        if (contenuto) scrivi(dove / "server/orvanto-mcp", *contenuto, 0755);
    }
};

TEST_F(CollegamentiClaude, TheExtensionFolderDecidesTheState) {
    const std::string uguale = "\x7f" "ELF the helper";
    const std::string diverso = "\x7f" "ELF the helpes";
    const struct {
        const char* nome;
        std::vector<std::pair<std::string, std::optional<std::string>>> cartelle;
        Stato atteso;
    } casi[] = {
        {"no extensions folder", {}, Stato::no},
        {"other extensions only", {{"local.mcpb.someone.tool", uguale}, {"orvanto", uguale}}, Stato::no},
        {"an identical helper", {{"local.mcpb.orvanto.orvanto", uguale}}, Stato::si},
        {"one byte different", {{"local.mcpb.orvanto.orvanto", diverso}}, Stato::daAggiornare},
        {"no helper inside", {{"local.mcpb.orvanto.orvanto", std::nullopt}}, Stato::daAggiornare},
        // Made in the other order: the first by name decides, not the listing.
        {"two, the first different", {{"local.mcpb.b.orvanto", uguale}, {"local.mcpb.a.orvanto", diverso}},
         Stato::daAggiornare},
        {"two, the first identical", {{"local.mcpb.b.orvanto", diverso}, {"local.mcpb.a.orvanto", uguale}},
         Stato::si},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        fs::remove_all(casa() / ".config");
        for (const auto& [cartella, contenuto] : caso.cartelle) estensione(cartella, contenuto);
        EXPECT_EQ(Collegamenti::statoClaude(casa(), attrezzo()), caso.atteso);
    }
}

TEST_F(CollegamentiClaude, TheConfigurationFolderOfTheDesktopIsTheOneRead) {
    estensione("local.mcpb.orvanto.orvanto", "\x7f" "ELF the helper");
    ::setenv("XDG_CONFIG_HOME", (casa() / "altrove").c_str(), 1);
    EXPECT_EQ(Collegamenti::statoClaude(casa(), attrezzo()), Stato::no);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Collegamenti::statoClaude(casa(), attrezzo()), Stato::si);
}

TEST_F(CollegamentiClaude, IsPresentByItsDesktopEntry) {
    EXPECT_EQ(Collegamenti::claudePresente(), std::nullopt);
    scrivi("sistema/share/applications/claude-desktop.desktop",
           "[Desktop Entry]\nName=Claude\nIcon=claude-desktop\nExec=claude-desktop %u\n"
           "[Desktop Action New]\nIcon=other\n");
    auto trovata = Collegamenti::claudePresente();
    ASSERT_TRUE(trovata.has_value());
    EXPECT_EQ(trovata->file, casa() / "sistema/share/applications/claude-desktop.desktop");
    EXPECT_EQ(trovata->icona, "claude-desktop");

    // The user's own entries come before the system's, and the table's
    // first id before its later ones.
    scrivi(".local/share/applications/claude-desktop.desktop", "[Desktop Entry]\nIcon=mine\n");
    EXPECT_EQ(Collegamenti::claudePresente()->icona, "mine");
    scrivi("sistema/share/applications/com.anthropic.claudefordesktop.desktop", "[Desktop Entry]\nIcon=first\n");
    EXPECT_EQ(Collegamenti::claudePresente()->icona, "first");
}

TEST_F(CollegamentiClaude, InstallingHandsTheExtensionToTheClientThroughGio) {
    EXPECT_FALSE(Collegamenti::installaClaude());

    const auto registro = casa() / "aperto.log";
    script("client", "printf '%s\\n' \"$@\" > \"" + registro.string() + ".tmp\"; mv \"" + registro.string() +
                         ".tmp\" \"" + registro.string() + "\"\n");
    scrivi(".local/share/applications/com.anthropic.claudefordesktop.desktop",
           "[Desktop Entry]\nType=Application\nName=Claude\nExec=" + (casa() / "client").string() + " %f\n");
    const auto file = Collegamenti::estensioneClaude();
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(Collegamenti::installaClaude());

    const auto scadenza = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(registro) && std::chrono::steady_clock::now() < scadenza) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(readFile(registro), file->string() + "\n");
}

TEST_F(CollegamentiClaude, TheExtensionHoldsTheManifestAndTheExecutableHelper) {
    const auto file = Collegamenti::estensioneClaude();
    ASSERT_TRUE(file.has_value());
    const std::string lettore =
        "import json, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "m = json.loads(z.read('manifest.json'))\n"
        "i = z.getinfo('server/orvanto-mcp')\n"
        "open(sys.argv[2], 'wb').write(z.read(i))\n"
        "print(sorted(z.namelist()), m['name'], m['server']['mcp_config']['command'], oct(i.external_attr >> 16))\n";
    std::vector<std::string> ambiente;
    for (char** voce = environ; *voce; ++voce) ambiente.emplace_back(*voce);
    const auto estratto = casa() / "orvanto-mcp";
    const auto esito = ProcessoFiglio::esegui("/usr/bin/env", {"python3", "-c", lettore, file->string(), estratto},
                                              ambiente, std::chrono::seconds(60), 1 << 16);
    ASSERT_EQ(esito.stato, 0) << esito.errore << esito.uscita;
    EXPECT_EQ(esito.uscita,
              "['manifest.json', 'server/orvanto-mcp'] orvanto ${__dirname}/server/orvanto-mcp 0o100755\n");
    // The very helper the channel accepts a copy of.
    EXPECT_EQ(readFile(estratto), readFile(Collegamenti::percorsoAttrezzo()));
    EXPECT_FALSE(readFile(estratto).empty());
}

TEST(CollegamentiJSON, PastesTheServerWithSortedKeys) {
    const auto testo = Collegamenti::configurazioneJSON("/opt/a \"b\"/orvanto-mcp");
    const auto posizione = [&](std::string_view chiave) { return testo.find("\"" + std::string(chiave) + "\""); };
    EXPECT_LT(posizione("mcpServers"), posizione("orvanto"));
    EXPECT_LT(posizione("orvanto"), posizione("args"));
    EXPECT_LT(posizione("args"), posizione("command"));
    EXPECT_NE(testo.find('\n'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(testo),
              (nlohmann::json{{"mcpServers", {{"orvanto", {{"command", "/opt/a \"b\"/orvanto-mcp"},
                                                           {"args", nlohmann::json::array()}}}}}}));
}

} // namespace
} // namespace orvanto
