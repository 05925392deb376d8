// The real orvanto-mcp as an assistant starts it, on pipes: relayed to a
// channel in another process, answering by itself with the settings file
// missing, malformed or unreadable, and starting the application.

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

using namespace orvanto;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string inizializza =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"prova"}}})";
const std::string listaCambiata = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";

std::string chiamata(const json& id, const std::string& nome) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", nome}, {"arguments", json::object()}}}}
        .dump();
}

std::string leggi(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream testo;
    testo << in.rdbuf();
    return testo.str();
}

// One process on three pipes of ours.
struct Processo {
    pid_t pid = -1;
    int ingresso = -1, uscita = -1, errori = -1;

    Processo(const std::vector<std::string>& argv, const std::vector<std::string>& ambiente) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        pid = spawnProcess(argv, ambiente, {{0, in[0]}, {1, out[1]}, {2, err[1]}});
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        ingresso = in[1];
        uscita = out[0];
        errori = err[0];
    }
    ~Processo() {
        chiudiIngresso();
        for (int fd : {uscita, errori})
            if (fd >= 0) ::close(fd);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    void manda(const std::string& riga) const {
        const std::string testo = riga + "\n";
        ASSERT_EQ(::write(ingresso, testo.data(), testo.size()), ssize_t(testo.size()));
    }
    void chiudiIngresso() {
        if (ingresso >= 0) ::close(ingresso);
        ingresso = -1;
    }
    std::optional<std::string> riga(std::chrono::seconds limite = 30s) const { return readLineWithin(uscita, limite); }
    json rigaJson(std::chrono::seconds limite = 30s) const {
        auto testo = riga(limite);
        return testo ? json::parse(*testo, nullptr, false) : json();
    }
    int aspetta() {
        int stato = 0;
        ::waitpid(pid, &stato, 0);
        pid = -1;
        return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
    }
};

class OrvantoMcp : public testing::Test {
protected:
    OrvantoMcp() {
        fs::create_directories(temp.path() / "run/orvanto");
        ::chmod((temp.path() / "run/orvanto").c_str(), 0700);
        fs::create_directories(temp.path() / "home");
    }
    fs::path socket() const { return temp.path() / "run/orvanto/connettore.sock"; }
    fs::path impostazioni() const { return temp.path() / "config/orvanto/com%2Enorvel%2Eorvanto.json"; }
    std::vector<std::string> ambiente(std::vector<std::string> extra = {}) const {
        std::vector<std::string> variabili = {"HOME=" + (temp.path() / "home").string(),
                                              "XDG_CONFIG_HOME=" + (temp.path() / "config").string(),
                                              "XDG_RUNTIME_DIR=" + (temp.path() / "run").string(),
                                              "PATH=/usr/bin:/bin", "LANG=en_US.UTF-8"};
        if (const char* asan = std::getenv("ASAN_OPTIONS")) variabili.push_back(std::string("ASAN_OPTIONS=") + asan);
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) variabili.push_back(std::string("LSAN_OPTIONS=") + lsan);
        if (const char* ubsan = std::getenv("UBSAN_OPTIONS")) variabili.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
        if (const char* tsan = std::getenv("TSAN_OPTIONS")) variabili.push_back(std::string("TSAN_OPTIONS=") + tsan);
        for (auto& e : extra) {
            const auto nome = e.substr(0, e.find('=') + 1);
            std::erase_if(variabili, [&](const std::string& v) { return v.starts_with(nome); });
            variabili.push_back(std::move(e));
        }
        return variabili;
    }

    TemporaryFolder temp;
};

TEST_F(OrvantoMcp, LeRigheVannoAlCanaleEDiRitornoInOrdine) {
    Processo canale({CANALE_DI_PROVA, socket().string()}, ambiente());
    ASSERT_TRUE(readLineWithin(canale.uscita, 10s)) << "the channel's log line";
    ASSERT_EQ(readLineWithin(canale.uscita, 10s), "pronto");
    Processo mcp({ORVANTO_MCP}, ambiente());
    mcp.manda(inizializza);
    const json inizio = mcp.rigaJson();
    EXPECT_EQ(inizio["result"]["serverInfo"]["version"], "prova") << "the channel's session answered";
    mcp.manda(R"({"jsonrpc":"2.0","id":"due","method":"tools/list"})");
    mcp.manda(chiamata(3, "get_status"));
    const json elenco = mcp.rigaJson();
    EXPECT_EQ(elenco["id"], "due");
    EXPECT_FALSE(elenco["result"]["tools"].empty());
    EXPECT_EQ(mcp.rigaJson()["id"], 3);
    mcp.chiudiIngresso();
    EXPECT_EQ(mcp.aspetta(), 0);
}

struct FileImpostazioni {
    const char* nome;
    // The settings file's content; none: no file.
    std::optional<std::string> contenuto;
    bool illeggibile = false;
    const char* lingua = "en_US.UTF-8";
    const char* inizioTesto = "Orvanto isn't answering";
};

void PrintTo(const FileImpostazioni& caso, std::ostream* os) { *os << caso.nome; }

class OrvantoMcpDaSolo : public OrvantoMcp, public testing::WithParamInterface<FileImpostazioni> {};

TEST_P(OrvantoMcpDaSolo, SoloRigheJsonSulloStdoutNienteSulloStderrNessunaCartella) {
    const auto& caso = GetParam();
    if (caso.contenuto) {
        fs::create_directories(impostazioni().parent_path());
        std::ofstream(impostazioni()) << *caso.contenuto;
        if (caso.illeggibile) {
            if (::getuid() == 0) GTEST_SKIP() << "root reads any file";
            ::chmod(impostazioni().c_str(), 0);
        }
    }
    Processo mcp({ORVANTO_MCP}, ambiente({std::string("LANG=") + caso.lingua}));
    mcp.manda(inizializza);
    mcp.manda(chiamata(2, "get_status"));
    mcp.manda(chiamata(3, "extend_screen"));
    mcp.chiudiIngresso();
    EXPECT_EQ(mcp.aspetta(), 0);
    std::vector<json> righe;
    std::string testo;
    while (auto riga = readLineWithin(mcp.uscita, 5s)) {
        righe.push_back(json::parse(*riga, nullptr, false));
        EXPECT_TRUE(righe.back().is_object()) << *riga;
    }
    ASSERT_EQ(righe.size(), 3u);
    EXPECT_EQ(righe[0]["result"]["serverInfo"]["version"], "connector");
    const auto& lettura = righe[1]["result"];
    EXPECT_EQ(lettura["isError"], true);
    ASSERT_EQ(lettura["content"].size(), 1u);
    EXPECT_EQ(lettura["content"][0]["text"], lettura["structuredContent"]["summary"]);
    EXPECT_EQ(lettura["structuredContent"]["available"], false);
    EXPECT_TRUE(lettura["content"][0]["text"].get<std::string>().starts_with(caso.inizioTesto));
    EXPECT_EQ(righe[2]["error"], (json{{"code", -32602}, {"message", "Unknown tool: extend_screen"}}));
    EXPECT_EQ(readToEnd(mcp.errori), "");
    mcp.errori = -1;
    if (!caso.contenuto) EXPECT_FALSE(fs::exists(temp.path() / "config")) << "nothing made";
}

INSTANTIATE_TEST_SUITE_P(
    Casi, OrvantoMcpDaSolo,
    testing::Values(FileImpostazioni{"mancante", std::nullopt},
                    FileImpostazioni{"malformato", std::string("{ non è json")},
                    FileImpostazioni{"illeggibile", std::string(R"({"connettore.assistenti": true})"), true},
                    FileImpostazioni{"spento", std::string(R"({"connettore.assistenti": false})")},
                    FileImpostazioni{"italiano", std::nullopt, false, "it_IT.UTF-8", "Orvanto non risponde"}),
    [](const auto& info) { return std::string(info.param.nome); });

// The fake `orvanto`: records how it was started, then serves the channel
// after a second, as the application would.
void scriviFinto(const fs::path& script, const fs::path& traccia, const fs::path& socket) {
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$0\" \"$@\" > '" << traccia.string() << ".argv'\n"
                          << "fd=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                          << "echo \"$fd\" > '" << traccia.string() << ".fd'\n"
                          << "echo $$ > '" << traccia.string() << ".pid'\n"
                          << "sleep 1\n"
                          << "exec '" << CANALE_DI_PROVA << "' '" << socket.string() << "'\n";
    ::chmod(script.c_str(), 0755);
}

// The children of `pid` that are zombies.
int zombieDi(pid_t pid) {
    int zombie = 0;
    for (const auto& voce : fs::directory_iterator("/proc")) {
        std::ifstream stat(voce.path() / "stat");
        std::string riga;
        if (!std::getline(stat, riga)) continue;
        const auto chiusa = riga.rfind(')');
        if (chiusa == std::string::npos) continue;
        std::istringstream resto(riga.substr(chiusa + 2));
        char stato;
        pid_t genitore;
        resto >> stato >> genitore;
        if (genitore == pid && stato == 'Z') ++zombie;
    }
    return zombie;
}

TEST_F(OrvantoMcp, UnAzioneAvviaLAppCheServeDopoUnSecondoESenzaZombie) {
    const fs::path script = temp.path() / "bin/orvanto";
    const fs::path traccia = temp.path() / "avvio";
    fs::create_directories(script.parent_path());
    scriviFinto(script, traccia, socket());
    fs::create_directories(impostazioni().parent_path());
    std::ofstream(impostazioni()) << json{{"connettore.assistenti", true}, {"connettore.percorsoApp", script.string()}}.dump();
    Processo mcp({ORVANTO_MCP}, ambiente({"DISPLAY=:97"}));
    mcp.manda(inizializza);
    EXPECT_EQ(mcp.rigaJson()["id"], 1);
    mcp.manda(chiamata(2, "extend_screen"));
    EXPECT_EQ(mcp.riga(), listaCambiata) << "the call went to the started application";
    EXPECT_EQ(mcp.rigaJson()["id"], 2);
    EXPECT_EQ(leggi(traccia.string() + ".argv"), script.string() + "\n--dal-connettore\n");
    EXPECT_EQ(leggi(traccia.string() + ".fd"), "/dev/null\n/dev/null\n/dev/null\n");
    const pid_t finto = std::stoi(leggi(traccia.string() + ".pid"));
    ::kill(finto, SIGTERM);
    const auto entro = std::chrono::steady_clock::now() + 10s;
    while (::kill(finto, 0) == 0 && zombieDi(mcp.pid) == 0 && std::chrono::steady_clock::now() < entro)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(zombieDi(mcp.pid), 0);
    EXPECT_NE(::kill(finto, 0), 0) << "the fake is gone, reaped";
    mcp.chiudiIngresso();
    EXPECT_EQ(mcp.aspetta(), 0);
}

TEST_F(OrvantoMcp, NessunaLibreriaQtOOpenSsl) {
    Processo ldd({"ldd", ORVANTO_MCP}, ambiente());
    ldd.chiudiIngresso();
    const std::string librerie = readToEnd(ldd.uscita);
    ldd.uscita = -1;
    EXPECT_EQ(ldd.aspetta(), 0);
    EXPECT_NE(librerie.find("libc.so"), std::string::npos) << librerie;
    for (const char* vietata : {"libQt", "libssl", "libcrypto"}) EXPECT_EQ(librerie.find(vietata), std::string::npos) << librerie;
}

} // namespace
