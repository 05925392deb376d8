// The real orvanto-mcp as an assistant starts it, on pipes: relayed to a
// channel in another process or to a fake application the test scripts,
// framing the client's and the application's lines, losing the application
// and renewing the session, refusing a socket that is not ours, ending with
// its input, answering by itself with the settings file missing, malformed or
// unreadable, and starting the application.

#include "connector/mcp/SessioneMCP.hpp"
#include "support/AppFinta.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/Zombie.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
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
// The factor the helper multiplies its waits by (its test seam).
const std::string scalaTempi = "ORVANTO_MCP_SCALA_TEMPI=";

std::string chiamata(const json& id, const std::string& nome) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", nome}, {"arguments", json::object()}}}}
        .dump();
}
std::string lista(const json& id) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/list"}}.dump(); }
std::string ping(const json& id) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}.dump(); }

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
    // Writes `testo` as it stands.
    void scrivi(std::string_view testo) const {
        ASSERT_EQ(::write(ingresso, testo.data(), testo.size()), ssize_t(testo.size()));
    }
    void manda(const std::string& riga) const { scrivi(riga + "\n"); }
    void chiudiIngresso() {
        if (ingresso >= 0) ::close(ingresso);
        ingresso = -1;
    }
    std::optional<std::string> riga(std::chrono::seconds limite = 30s) const { return readLineWithin(uscita, limite); }
    json rigaJson(std::chrono::seconds limite = 30s) const {
        auto testo = riga(limite);
        return testo ? json::parse(*testo, nullptr, false) : json();
    }
    // The exit status, -1 for a signal; none when it has not ended by
    // `limite` (it is killed with the test).
    std::optional<int> aspetta(std::chrono::milliseconds limite = 30s) {
        const int fine = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        pollfd attesa{fine, POLLIN, 0};
        const bool finito = fine >= 0 && ::poll(&attesa, 1, static_cast<int>(limite.count())) > 0;
        if (fine >= 0) ::close(fine);
        if (!finito) return std::nullopt;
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

// The application holds every request but the client's initialize, and is
// killed with two of them pending; each later server is a new one.
TEST_F(OrvantoMcp, LaCadutaRispondeAlleAttesePoiIlRinnovoSiRiconnetteUnaVolta) {
    auto app = std::make_unique<AppFinta>(socket(), [](const json& r) { return r.value("method", "") != "initialize"; });
    Processo mcp({ORVANTO_MCP}, ambiente());
    mcp.manda(inizializza);
    EXPECT_EQ(mcp.rigaJson()["id"], 1);
    mcp.manda(chiamata(7, "get_status"));
    mcp.manda(lista(8));
    ASSERT_TRUE(app->ricevuteAlmeno(3));
    app.reset();
    const json caduta = mcp.rigaJson();
    EXPECT_EQ(caduta["id"], 7) << "the number id stays a number";
    EXPECT_EQ(caduta["result"]["isError"], true);
    EXPECT_EQ(caduta["result"]["structuredContent"]["summary"], "Orvanto closed while answering: try again in a moment.");
    const json elenco = mcp.rigaJson();
    EXPECT_EQ(elenco["id"], 8);
    EXPECT_EQ(elenco["result"]["tools"], SessioneMCP::elencoAttrezzi()) << "answered locally";

    for (int volta = 1; volta <= 2; ++volta) {
        SCOPED_TRACE("server " + std::to_string(volta));
        AppFinta nuova(socket());
        mcp.manda(ping(10 + volta));
        EXPECT_EQ(mcp.riga(), listaCambiata);
        EXPECT_EQ(mcp.rigaJson()["id"], 10 + volta) << "the renewal's reply never reaches the client";
        const auto ricevute = nuova.ricevute();
        ASSERT_EQ(ricevute.size(), 2u);
        EXPECT_EQ(json::parse(ricevute[0])["id"], "orvanto-rinnovo-" + std::to_string(volta));
        EXPECT_EQ(json::parse(ricevute[0])["params"], json::parse(inizializza)["params"]);
        EXPECT_EQ(ricevute[1], ping(10 + volta));
    }
    mcp.manda(ping(20));
    EXPECT_EQ(mcp.rigaJson()["id"], 20) << "answered locally";
    mcp.chiudiIngresso();
    EXPECT_EQ(mcp.aspetta(), 0);
}

const std::string megaPiuUno(1048576 + 1, 'x');

struct Framing {
    const char* nome;
    // The client's writes, as they stand.
    std::vector<std::string> scritture;
    // Replies the client gets, by id, in order.
    std::vector<json> ids;
    // What the application received, when it matters.
    std::optional<std::vector<std::string>> ricevute = std::nullopt;
    // The application answers nothing, and sends this once it has received
    // every line above.
    bool trattiene = false;
    std::string daApp = "";
};

void PrintTo(const Framing& caso, std::ostream* os) { *os << caso.nome; }

class OrvantoMcpFraming : public OrvantoMcp, public testing::WithParamInterface<Framing> {};

// Every row ends with the end of input and a grace stretched past the test's
// deadline: a request left tracked by mistake would keep the helper alive.
TEST_P(OrvantoMcpFraming, LeRigheArrivanoPuliteENienteResta) {
    const Framing& caso = GetParam();
    AppFinta app(socket(), caso.trattiene ? AppFinta::Trattieni([](const json&) { return true; }) : nullptr);
    Processo mcp({ORVANTO_MCP}, ambiente({scalaTempi + "100"}));
    for (const auto& scrittura : caso.scritture) {
        mcp.scrivi(scrittura);
        // Apart, so that the helper most likely reads them one by one.
        std::this_thread::sleep_for(5ms);
    }
    if (!caso.daApp.empty()) {
        ASSERT_TRUE(app.ricevuteAlmeno(caso.ricevute->size()));
        app.invia(caso.daApp);
    }
    for (const auto& id : caso.ids) EXPECT_EQ(mcp.rigaJson()["id"], id);
    mcp.chiudiIngresso();
    ASSERT_EQ(mcp.aspetta(), 0) << "nothing was left pending";
    ASSERT_TRUE(app.chiusaUnaConnessione()) << "the application read all the helper sent";
    if (caso.ricevute) EXPECT_TRUE(app.ricevute() == *caso.ricevute) << app.ricevute().size() << " lines reached the application";
}

INSTANTIATE_TEST_SUITE_P(
    Casi, OrvantoMcpFraming,
    testing::Values(
        Framing{"letturaDivisa", {R"({"jsonrpc":"2.0","id":1,)", R"("method":"ping"})" "\n"}, {1}},
        Framing{"dueRigheInUnaLettura", {ping(1) + "\n" + ping(2) + "\n"}, {1, 2}},
        Framing{"crlfERigheVuote", {"\r\n  \n" + ping(1) + "\r\n\n"}, {1}, std::vector<std::string>{ping(1)}},
        Framing{"ultimaRigaSenzaACapoIgnorata", {ping(1) + "\n" + ping(2)}, {1}, std::vector<std::string>{ping(1)}},
        Framing{"idNonTracciati", {ping(true) + "\n" + ping(nullptr) + "\n" + ping(json::object()) + "\n"}, {},
                std::vector<std::string>{ping(true), ping(nullptr), ping(json::object())}, true},
        Framing{"dueRichiesteDiUnIdTolteDaUnaRisposta", {ping(5) + "\n" + lista(5) + "\n"}, {5},
                std::vector<std::string>{ping(5), lista(5)}, true, R"({"jsonrpc":"2.0","id":5,"result":{}})" "\n"},
        Framing{"unMegabyteEsattoPassa", {std::string(1048576, 'x'), "\n" + ping(3) + "\n"}, {nullptr, 3}},
        Framing{"dalClienteUnMegabytePiuUnoUnErrorePoiLaRigaDopo",
                {megaPiuUno.substr(0, 70000), megaPiuUno.substr(70000) + "yy\n" + ping(3) + "\n"}, {nullptr, 3},
                std::vector<std::string>{ping(3)}},
        // Held by the application, the list is answered locally once the link drops.
        Framing{"dallAppUnMegabytePiuUnoFaCadereIlCollegamento", {lista(4) + "\n"}, {4}, std::vector<std::string>{lista(4)},
                true, megaPiuUno}),
    [](const auto& info) { return std::string(info.param.nome); });

struct FineInput {
    const char* nome;
    // The request the application holds at the end of input; none: nothing.
    std::string pendente;
    // The grace the helper waits before it ends, at a fifth of its length.
    std::optional<std::chrono::milliseconds> attesa;
    // The application's reply, sent after the end.
    std::string risposta = "";
    // The client closes the helper's output instead of its input.
    bool uscitaChiusa = false;
};

void PrintTo(const FineInput& caso, std::ostream* os) { *os << caso.nome; }

class OrvantoMcpFine : public OrvantoMcp, public testing::WithParamInterface<FineInput> {};

TEST_P(OrvantoMcpFine, AllaFineEsceConZeroQuandoDice) {
    const auto& caso = GetParam();
    AppFinta app(socket(), [](const json&) { return true; });
    Processo mcp({ORVANTO_MCP}, ambiente({scalaTempi + "0.2"}));
    if (!caso.pendente.empty()) {
        mcp.manda(caso.pendente);
        ASSERT_TRUE(app.ricevuteAlmeno(1));
    }
    if (caso.uscitaChiusa) {
        ::close(mcp.uscita);
        mcp.uscita = -1;
    } else {
        mcp.chiudiIngresso();
    }
    const auto inizio = std::chrono::steady_clock::now();
    if (!caso.risposta.empty()) app.invia(caso.risposta);
    if (!caso.risposta.empty() && !caso.uscitaChiusa) EXPECT_EQ(mcp.rigaJson(), json::parse(caso.risposta)) << "relayed";
    EXPECT_EQ(mcp.aspetta(60s), 0);
    if (!caso.attesa) return;
    const auto passato = std::chrono::steady_clock::now() - inizio;
    EXPECT_GE(passato, *caso.attesa);
    EXPECT_LT(passato, *caso.attesa + 1s);
}

const std::string rispostaLista = R"({"jsonrpc":"2.0","id":2,"result":{"tools":[]}})" "\n";

INSTANTIATE_TEST_SUITE_P(
    Casi, OrvantoMcpFine,
    testing::Values(FineInput{"nienteInAttesaSubito", "", 0ms},
                    FineInput{"unaListaInAttesaRelayataPoiEsce", lista(2), std::nullopt, rispostaLista},
                    FineInput{"getStatusCinqueSecondi", chiamata(1, "get_status"), 1s},
                    FineInput{"extendScreenCinquantaSecondi", chiamata(1, "extend_screen"), 10s},
                    FineInput{"uscitaChiusaDalCliente", lista(2), std::nullopt, rispostaLista, true}),
    [](const auto& info) { return std::string(info.param.nome); });

// A server bound where the helper is pointed, of our user or of user 65534
// keeping CAP_DAC_OVERRIDE (so that it can bind in our folder): it counts the
// connections it gets and the bytes they bring until told to end.
class ServerContatore {
public:
    ServerContatore(const fs::path& percorso, bool altroUtente) {
        int pronto[2];
        if (::pipe2(pronto, O_CLOEXEC) != 0 || ::pipe2(fine_, O_CLOEXEC) != 0 || ::pipe2(esito_, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only its own pipes: a client pipe held here would never end.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != pronto[1] && fd != fine_[0] && fd != esito_[1]) ::close(fd);
            if (altroUtente) {
                ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
                __user_cap_header_struct testa{_LINUX_CAPABILITY_VERSION_3, 0};
                __user_cap_data_struct dati[2]{};
                dati[0].effective = dati[0].permitted = 1u << CAP_DAC_OVERRIDE;
                if (::syscall(SYS_capset, &testa, dati) != 0) ::_exit(3);
            }
            const int ascolto = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un dove{};
            dove.sun_family = AF_UNIX;
            std::strncpy(dove.sun_path, percorso.c_str(), sizeof dove.sun_path - 1);
            if (::bind(ascolto, reinterpret_cast<const sockaddr*>(&dove), sizeof dove) != 0 || ::listen(ascolto, 4) != 0)
                ::_exit(4);
            (void)!::write(pronto[1], "x", 1);
            int conti[2] = {0, 0};
            for (;;) {
                pollfd attese[2] = {{fine_[0], POLLIN, 0}, {ascolto, POLLIN, 0}};
                ::poll(attese, 2, -1);
                if (attese[1].revents) {
                    const int c = ::accept(ascolto, nullptr, nullptr);
                    ++conti[0];
                    pollfd dati{c, POLLIN, 0};
                    char blocco[4096];
                    for (ssize_t n; ::poll(&dati, 1, 500) > 0 && (n = ::recv(c, blocco, sizeof blocco, 0)) > 0;)
                        conti[1] += static_cast<int>(n);
                    ::close(c);
                }
                if (attese[0].revents) break;
            }
            (void)!::write(esito_[1], conti, sizeof conti);
            ::_exit(0);
        }
        ::close(pronto[1]);
        pollfd attesa{pronto[0], POLLIN, 0};
        ok_ = pid_ > 0 && ::poll(&attesa, 1, 10000) > 0;
        ::close(pronto[0]);
    }
    ~ServerContatore() {
        for (int fd : {fine_[0], fine_[1], esito_[0], esito_[1]})
            if (fd >= 0) ::close(fd);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ServerContatore(const ServerContatore&) = delete;
    ServerContatore& operator=(const ServerContatore&) = delete;

    bool pronto() const { return ok_; }
    // The connections it got and the bytes they brought.
    std::pair<int, int> ferma() {
        (void)!::write(fine_[1], "x", 1);
        int conti[2] = {-1, -1};
        pollfd attesa{esito_[0], POLLIN, 0};
        if (::poll(&attesa, 1, 10000) > 0) (void)!::read(esito_[0], conti, sizeof conti);
        return {conti[0], conti[1]};
    }

private:
    pid_t pid_ = -1;
    int fine_[2] = {-1, -1};
    int esito_[2] = {-1, -1};
    bool ok_ = false;
};

struct Insicuro {
    const char* nome;
    // Spoils what the helper checks, given the socket's folder and the test's
    // own; the server is already bound.
    std::function<void(const fs::path& cartella, const fs::path& temp)> prepara;
    // Where the helper is pointed, below the test's folder; none: its default.
    const char* socket = nullptr;
    bool altroUtente = false;
    // The checks on the socket file pass: only the peer's credentials tell.
    bool superaIlFile = false;
};

void PrintTo(const Insicuro& caso, std::ostream* os) { *os << caso.nome; }

class OrvantoMcpSocketInsicuro : public OrvantoMcp, public testing::WithParamInterface<Insicuro> {};

TEST_P(OrvantoMcpSocketInsicuro, RispondeDaSoloSenzaMandareUnByte) {
    const auto& caso = GetParam();
    if (caso.altroUtente && ::getuid() != 0) GTEST_SKIP() << "needs root to run a process of another user";
    ServerContatore server(socket(), caso.altroUtente);
    ASSERT_TRUE(server.pronto());
    if (caso.prepara) caso.prepara(socket().parent_path(), temp.path());
    std::vector<std::string> extra;
    if (caso.socket) extra.push_back("ORVANTO_CONNETTORE_SOCKET=" + (temp.path() / caso.socket).string());
    Processo mcp({ORVANTO_MCP}, ambiente(extra));
    mcp.manda(inizializza);
    mcp.manda(lista(2));
    EXPECT_EQ(mcp.rigaJson()["result"]["serverInfo"]["version"], "connector") << "answered locally";
    EXPECT_EQ(mcp.rigaJson()["result"]["tools"], SessioneMCP::elencoAttrezzi());
    mcp.chiudiIngresso();
    EXPECT_EQ(mcp.aspetta(), 0);
    const auto [connessioni, byte] = server.ferma();
    EXPECT_EQ(byte, 0);
    if (!caso.superaIlFile) EXPECT_EQ(connessioni, 0) << "refused before connecting";
}

INSTANTIATE_TEST_SUITE_P(
    Casi, OrvantoMcpSocketInsicuro,
    testing::Values(Insicuro{"cartella0755", [](const fs::path& c, const fs::path&) { ::chmod(c.c_str(), 0755); }},
                    Insicuro{"cartellaLink",
                             [](const fs::path& c, const fs::path& t) { fs::create_directory_symlink(c, t / "link"); },
                             "link/connettore.sock"},
                    Insicuro{"serverDiUnAltroUtente", nullptr, nullptr, true},
                    // Made ours, the file passes; the kernel's peer credentials still tell.
                    Insicuro{"serverDiUnAltroUtenteColFileNostro",
                             [](const fs::path& c, const fs::path&) {
                                 ASSERT_EQ(::lchown((c / "connettore.sock").c_str(), ::getuid(), ::getgid()), 0);
                             },
                             nullptr, true, true}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace
