#include "connector/installers/Collegamenti.hpp"

#include "connector/installers/CasaDiProva.hpp"
#include "connector/installers/ProcessoFiglio.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

extern char** environ;

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using Caso = Collegamenti::Guasto::Caso;
using Stato = StatoCollegamento;

const std::string blocco = Collegamenti::bloccoCodex(attrezzoDiProva);
const std::string vecchio = Collegamenti::bloccoCodex("/old/place/orvanto-mcp");
const std::string inizio = std::string(Collegamenti::inizioBlocco) + "\n";

class CollegamentiCodex : public CasaDiProva {
protected:
    fs::path file() const { return casa() / ".codex/config.toml"; }
    fs::path copia() const { return casa() / ".codex/config.toml.prima-di-orvanto"; }
    void configura(std::string_view testo, mode_t modo = 0644) const { scrivi(".codex/config.toml", testo, modo); }
};

TEST(CollegamentiCodexBlocco, IsFiveLinesWithTheEscapedPath) {
    EXPECT_EQ(Collegamenti::bloccoCodex("/a/orvanto-mcp"),
              inizio + "[mcp_servers.orvanto]\ncommand = \"/a/orvanto-mcp\"\nargs = []\n# <<< Orvanto\n");
    EXPECT_EQ(Collegamenti::bloccoCodex("/a\"b\\c\nd\x01\x7f"),
              inizio + "[mcp_servers.orvanto]\ncommand = \"/a\\\"b\\\\c\\nd\\u0001\\u007F\"\nargs = []\n# <<< Orvanto\n");
}

TEST(CollegamentiCodexBlocco, SeparatesTheFirstMarkedBlock) {
    const auto senzaFine = blocco.substr(0, blocco.size() - 1);
    const struct {
        std::string testo;
        Collegamenti::Separato atteso;
    } casi[] = {
        {"a = 1\n", {"a = 1\n", std::nullopt}},
        {"a = 1\n" + blocco + "b = 2\n", {"a = 1\nb = 2\n", blocco}},
        // At the very end of a file without a final line feed.
        {"a = 1\n" + senzaFine, {"a = 1\n", blocco}},
        // The opening marker must end its line.
        {std::string(Collegamenti::inizioBlocco) + " x\n[t]\n# <<< Orvanto\n",
         {std::string(Collegamenti::inizioBlocco) + " x\n[t]\n# <<< Orvanto\n", std::nullopt}},
        {inizio + "[t]\n", {inizio + "[t]\n", std::nullopt}},
        {blocco + vecchio, {vecchio, blocco}},
    };
    for (const auto& caso : casi) EXPECT_EQ(Collegamenti::separaBlocco(caso.testo), caso.atteso) << caso.testo;
}

// What the state reads and what an installation leaves, one configuration a row.
TEST_F(CollegamentiCodex, StateAndInstallationOverEachConfiguration) {
    const std::string utente = "model = \"o3\"\n";
    const std::string altri = "# my servers\r\n[mcp_servers.x]\r\ncommand = \"x\"\r\n\r\n[mcp_servers.y]\r\nargs = []\r\n";
    const struct {
        const char* nome;
        std::optional<std::string> prima;
        Stato stato;
        Collegamenti::Esito esito;
        // The file after installing (the same as before when refused).
        std::optional<std::string> dopo;
    } casi[] = {
        {"no file", std::nullopt, Stato::no, std::nullopt, blocco},
        {"empty file", "", Stato::no, std::nullopt, blocco},
        {"user lines", utente, Stato::no, std::nullopt, utente + "\n" + blocco},
        {"no final line feed", "model = \"o3\"", Stato::no, std::nullopt, utente + "\n" + blocco},
        {"blank line already", utente + "\n", Stato::no, std::nullopt, utente + "\n" + blocco},
        {"comments, other tables, CRLF", altri, Stato::no, std::nullopt, altri + "\n" + blocco},
        {"installed", utente + "\n" + blocco, Stato::si, std::nullopt, utente + "\n" + blocco},
        {"installed, no final line feed", utente + "\n" + blocco.substr(0, blocco.size() - 1), Stato::si,
         std::nullopt, utente + "\n" + blocco},
        {"old block in the middle", "a = 1\n\n" + vecchio + "b = 2\n", Stato::daAggiornare, std::nullopt,
         "a = 1\n\nb = 2\n\n" + blocco},
        {"foreign table, indented and spaced", "\t [ mcp_servers . orvanto ]  \ncommand = \"x\"\n", Stato::altro,
         Collegamenti::Guasto{Caso::giaDiAltri, {}}, "\t [ mcp_servers . orvanto ]  \ncommand = \"x\"\n"},
        {"foreign quoted table", "[mcp_servers.\"orvanto\"]\n", Stato::altro,
         Collegamenti::Guasto{Caso::giaDiAltri, {}}, "[mcp_servers.\"orvanto\"]\n"},
        {"foreign dotted key", "mcp_servers.orvanto = { command = \"x\" }\n", Stato::altro,
         Collegamenti::Guasto{Caso::giaDiAltri, {}}, "mcp_servers.orvanto = { command = \"x\" }\n"},
        {"foreign inline table", "mcp_servers = { orvanto = { command = \"x\" } }\n", Stato::altro,
         Collegamenti::Guasto{Caso::giaDiAltri, {}}, "mcp_servers = { orvanto = { command = \"x\" } }\n"},
        {"foreign beside our block", "[mcp_servers.orvanto]\n\n" + blocco, Stato::altro,
         Collegamenti::Guasto{Caso::giaDiAltri, {}}, "[mcp_servers.orvanto]\n\n" + blocco},
        {"behind a comment", "  # [mcp_servers.orvanto]\n", Stato::no, std::nullopt,
         "  # [mcp_servers.orvanto]\n\n" + blocco},
        {"sub-table", "[mcp_servers.orvanto.env]\nA = \"1\"\n", Stato::no, std::nullopt,
         "[mcp_servers.orvanto.env]\nA = \"1\"\n\n" + blocco},
        {"closing marker deleted", inizio + "[mcp_servers.orvanto]\ncommand = \"x\"\n", Stato::altro,
         Collegamenti::Guasto{Caso::giaDiAltri, {}}, inizio + "[mcp_servers.orvanto]\ncommand = \"x\"\n"},
        {"second marked block", blocco + "\n" + vecchio, Stato::altro, Collegamenti::Guasto{Caso::giaDiAltri, {}},
         blocco + "\n" + vecchio},
        {"not UTF-8", "model = \"\xff\xfe\"\n", Stato::no, Collegamenti::Guasto{Caso::formatoSconosciuto, {}},
         "model = \"\xff\xfe\"\n"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        fs::remove_all(casa() / ".codex");
        if (caso.prima) configura(*caso.prima);
        EXPECT_EQ(Collegamenti::statoCodex(casa(), attrezzoDiProva), caso.stato);
        EXPECT_EQ(Collegamenti::installaCodex(casa(), attrezzoDiProva), caso.esito);
        EXPECT_EQ(readFile(file()), caso.dopo.value_or(""));
        const bool scritto = !caso.esito.has_value();
        // A backup only of a file there was, written only with the file.
        EXPECT_EQ(fs::exists(copia()), scritto && caso.prima.has_value());
        if (fs::exists(copia())) EXPECT_EQ(readFile(copia()), *caso.prima);
        if (scritto) EXPECT_EQ(Collegamenti::statoCodex(casa(), attrezzoDiProva), Stato::si);
    }
}

TEST_F(CollegamentiCodex, RemovalLeavesEveryByteOutsideTheBlock) {
    const std::string altri = "# my servers\r\n[mcp_servers.x]\r\ncommand = \"x\"\r\n";
    const struct {
        const char* nome;
        std::optional<std::string> prima;
        // None: the file is gone.
        std::optional<std::string> dopo;
    } casi[] = {
        {"no file", std::nullopt, std::nullopt},
        {"no block", "a = 1\n", "a = 1\n"},
        {"installed after user lines", "a = 1\n\n" + blocco, "a = 1\n"},
        {"CRLF lines", altri + "\n" + blocco, altri},
        {"no blank separator", "a = 1\n" + blocco, "a = 1\n"},
        {"block in the middle", "a = 1\n" + blocco + "\nb = 2\n", "a = 1\n\nb = 2\n"},
        {"block only", blocco, std::nullopt},
        {"block and blank lines", "\n \n\n" + blocco + "\n", std::nullopt},
        {"not UTF-8", "a = \"\xff\"\n" + blocco, "a = \"\xff\"\n" + blocco},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        fs::remove_all(casa() / ".codex");
        if (caso.prima) configura(*caso.prima);
        EXPECT_EQ(Collegamenti::togliCodex(casa()), std::nullopt);
        EXPECT_EQ(fs::exists(file()), caso.dopo.has_value());
        if (caso.dopo) EXPECT_EQ(readFile(file()), *caso.dopo);
        // A backup of what was rewritten; none of a file deleted or left alone.
        const bool riscritto = caso.dopo && caso.prima && *caso.dopo != *caso.prima;
        EXPECT_EQ(fs::exists(copia()), riscritto);
        if (riscritto) EXPECT_EQ(readFile(copia()), *caso.prima);
    }
}

TEST_F(CollegamentiCodex, InstallingAndRemovingGivesTheFileBackByteForByte) {
    const std::string originale = "# mine\r\nmodel = \"o3\"\r\n[mcp_servers.x]\r\ncommand = \"x\"\r\n";
    configura(originale);
    ASSERT_EQ(Collegamenti::installaCodex(casa(), attrezzoDiProva), std::nullopt);
    ASSERT_EQ(Collegamenti::togliCodex(casa()), std::nullopt);
    EXPECT_EQ(readFile(file()), originale);
}

TEST_F(CollegamentiCodex, ASecondInstallationRewritesOnlyTheBackup) {
    configura("a = 1\n" + vecchio);
    ASSERT_EQ(Collegamenti::installaCodex(casa(), attrezzoDiProva), std::nullopt);
    const auto primo = readFile(file());
    EXPECT_EQ(readFile(copia()), "a = 1\n" + vecchio);
    ASSERT_EQ(Collegamenti::installaCodex(casa(), attrezzoDiProva), std::nullopt);
    EXPECT_EQ(readFile(file()), primo);
    EXPECT_EQ(readFile(copia()), primo);
}

TEST_F(CollegamentiCodex, PermissionsAreKeptOnTheFileAndTheBackup) {
    for (const mode_t permessi : {0600, 0640}) {
        SCOPED_TRACE(permessi);
        configura("a = 1\n", permessi);
        ASSERT_EQ(Collegamenti::installaCodex(casa(), attrezzoDiProva), std::nullopt);
        EXPECT_EQ(modo(file()), permessi);
        EXPECT_EQ(modo(copia()), permessi);
    }
}

TEST_F(CollegamentiCodex, AMissingFolderIsMadePrivateAndTheNewFileToo) {
    ASSERT_EQ(Collegamenti::installaCodex(casa(), attrezzoDiProva), std::nullopt);
    EXPECT_EQ(modo(casa() / ".codex"), 0700u);
    EXPECT_EQ(modo(file()), 0600u);
    EXPECT_TRUE(Collegamenti::codexPresente(casa()));
}

TEST_F(CollegamentiCodex, ALinkedConfigurationHasItsTargetRewrittenAndTheLinkKept) {
    scrivi("dotfiles/codex.toml", "a = 1\n", 0600);
    fs::create_directories(casa() / ".codex");
    fs::create_symlink("../dotfiles/codex.toml", file());

    ASSERT_EQ(Collegamenti::installaCodex(casa(), attrezzoDiProva), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(casa() / "dotfiles/codex.toml"), "a = 1\n\n" + blocco);
    EXPECT_EQ(modo(casa() / "dotfiles/codex.toml"), 0600u);
    // The backup stands beside the link, as the user looks for it.
    EXPECT_EQ(readFile(copia()), "a = 1\n");
    EXPECT_FALSE(fs::exists(casa() / "dotfiles/codex.toml.prima-di-orvanto"));

    ASSERT_EQ(Collegamenti::togliCodex(casa()), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(casa() / "dotfiles/codex.toml"), "a = 1\n");

    // Emptied, the target stays, the link still pointing at it.
    fs::remove(casa() / "dotfiles/codex.toml");
    scrivi("dotfiles/codex.toml", blocco, 0600);
    ASSERT_EQ(Collegamenti::togliCodex(casa()), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(casa() / "dotfiles/codex.toml"), "");
}

TEST_F(CollegamentiCodex, CodexHomeHoldsTheFileInstead) {
    const auto altrove = casa() / "altrove";
    ::setenv("CODEX_HOME", altrove.c_str(), 1);
    EXPECT_FALSE(Collegamenti::codexPresente(casa()));
    EXPECT_EQ(Collegamenti::fileCodex(casa()), altrove / "config.toml");
    ASSERT_EQ(Collegamenti::installaCodex(casa(), attrezzoDiProva), std::nullopt);
    EXPECT_EQ(readFile(altrove / "config.toml"), blocco);
    EXPECT_FALSE(fs::exists(casa() / ".codex"));
    EXPECT_TRUE(Collegamenti::codexPresente(casa()));

    // A relative one is no folder to trust.
    ::setenv("CODEX_HOME", "altrove", 1);
    EXPECT_EQ(Collegamenti::fileCodex(casa()), casa() / ".codex/config.toml");
}

TEST_F(CollegamentiCodex, AWriteThatFailsIsReportedWithItsReason) {
    // A file where the folder should be.
    scrivi(".codex", "");
    const auto esito = Collegamenti::installaCodex(casa(), attrezzoDiProva);
    ASSERT_TRUE(esito.has_value());
    EXPECT_EQ(esito->caso, Caso::scrittura);
    EXPECT_NE(esito->testo.find("Not a directory"), std::string::npos) << esito->testo;
}

TEST_F(CollegamentiCodex, AHelperPathOfQuotesBackslashesAndLineFeedsReadsBackInToml) {
    const fs::path strano = casa() / "a \"b\" \\c\nd\x01\x7f" / "orvanto-mcp";
    configura("[mcp_servers.x]\ncommand = \"x\"\n");
    ASSERT_EQ(Collegamenti::installaCodex(casa(), strano), std::nullopt);
    EXPECT_EQ(Collegamenti::statoCodex(casa(), strano), Stato::si);

    const std::string lettore =
        "import sys, tomllib\n"
        "with open(sys.argv[1], 'rb') as f: d = tomllib.load(f)\n"
        "print(d['mcp_servers']['orvanto']['command'].encode().hex(), sorted(d['mcp_servers']))\n";
    std::vector<std::string> ambiente;
    for (char** voce = environ; *voce; ++voce) ambiente.emplace_back(*voce);
    const auto esito = ProcessoFiglio::esegui("/usr/bin/env", {"python3", "-c", lettore, file().string()}, ambiente,
                                              std::chrono::seconds(60), 1 << 16);
    ASSERT_EQ(esito.stato, 0) << esito.errore << esito.uscita;
    std::string esadecimale;
    for (const unsigned char c : strano.string()) {
        constexpr const char* cifre = "0123456789abcdef";
        esadecimale += {cifre[c >> 4], cifre[c & 15]};
    }
    EXPECT_EQ(esito.uscita, esadecimale + " ['orvanto', 'x']\n");
}

// The configuration may hold the user's tokens: nothing on the way to the new
// file, nor the backup, is ever readable by others.
TEST_F(CollegamentiCodex, NoFileOnTheWayIsReadableByOthers) {
    // Large enough that a file written before its mode is set would be seen.
    configura("a = \"" + std::string(4 << 20, 'x') + "\"\n", 0600);
    const int osservatore = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(osservatore, 0);
    ASSERT_GE(::inotify_add_watch(osservatore, file().parent_path().c_str(),
                                  IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO),
              0);
    std::atomic<bool> finito{false};
    Collegamenti::Esito esito;
    std::thread lavoro([&] {
        esito = Collegamenti::installaCodex(casa(), attrezzoDiProva);
        finito = true;
    });
    std::map<std::string, mode_t> visti;
    const auto leggiEventi = [&] {
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = ::read(osservatore, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* evento = reinterpret_cast<const inotify_event*>(p);
                if (evento->len > 0) {
                    const std::string nome = evento->name;
                    if (const mode_t m = modo(file().parent_path() / nome); m != 0) visti[nome] |= m;
                }
                p += sizeof(inotify_event) + evento->len;
            }
        }
    };
    while (!finito) {
        pollfd attesa{osservatore, POLLIN, 0};
        ::poll(&attesa, 1, 100);
        leggiEventi();
    }
    lavoro.join();
    leggiEventi();
    ::close(osservatore);
    ASSERT_EQ(esito, std::nullopt);
    EXPECT_GE(visti.size(), 2u);
    for (const auto& [nome, m] : visti) EXPECT_EQ(m & 077, 0u) << nome;
}

} // namespace
} // namespace orvanto
