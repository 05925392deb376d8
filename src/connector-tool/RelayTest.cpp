#include "connector-tool/Relay.hpp"

#include "connector-tool/AvvioApp.hpp"
#include "support/AppFinta.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace orvanto;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

namespace {

const std::string inizializza =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"prova"}}})";
const std::string listaCambiata = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";

std::string chiamata(const json& id, const std::string& nome) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", nome}, {"arguments", json::object()}}}}
        .dump();
}
std::string lista(const json& id) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/list"}}.dump(); }
std::string ping(const json& id) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}.dump(); }

// What a session of the application answers to `righe`, one after the other.
std::vector<json> risposteDi(const std::vector<std::string>& righe, std::shared_ptr<Attrezzi> attrezzi) {
    auto sessione = SessioneMCP::crea(attrezzi, "9.9", nullptr);
    std::vector<json> risposte;
    for (const auto& riga : righe)
        if (auto risposta = sessione->rispondiSubito(riga)) risposte.push_back(json::parse(*risposta));
    return risposte;
}

// A clock the test moves; the relay's sleeps move it too.
struct OrologioManuale {
    std::atomic<Orologio::rep> passato{0};
    Orologio::time_point adesso() const { return Orologio::time_point(Orologio::duration(passato.load())); }
    void avanza(Orologio::duration d) { passato += d.count(); }
};

class RelayTest : public testing::Test {
protected:
    RelayTest() {
        // As orvanto-mcp does first: a closed reader is a failed write.
        std::signal(SIGPIPE, SIG_IGN);
        fs::create_directory(cartella());
        ::chmod(cartella().c_str(), 0700);
        int su[2], giu[2];
        ::pipe2(su, O_CLOEXEC);
        ::pipe2(giu, O_CLOEXEC);
        ambiente.ingresso = giu[0];
        scrittura_ = giu[1];
        ambiente.uscita = su[1];
        lettura_ = su[0];
        ambiente.percorsoSocket = percorso().string();
    }
    ~RelayTest() override {
        finisci();
        ::close(ambiente.ingresso);
        ::close(lettura_);
        ::close(ambiente.uscita);
    }

    fs::path cartella() const { return temp.path() / "orvanto"; }
    fs::path percorso() const { return cartella() / "connettore.sock"; }

    void avvia() {
        filo_ = std::thread([this] { esito_.set_value(Relay(ambiente).esegui()); });
    }
    void scrivi(std::string_view testo) const {
        ASSERT_EQ(::write(scrittura_, testo.data(), testo.size()), ssize_t(testo.size()));
    }
    void manda(const std::string& riga) const { scrivi(riga + "\n"); }
    // Ends the relay: a fixture whose members it reaches calls this first.
    void finisci() {
        chiudiIngresso();
        if (filo_.joinable()) filo_.join();
    }
    void chiudiIngresso() {
        if (scrittura_ >= 0) ::close(scrittura_);
        scrittura_ = -1;
    }
    // The next line on the client's side, or none by `limite`.
    std::optional<std::string> riga(std::chrono::milliseconds limite = 10s) {
        const auto entro = Orologio::now() + limite;
        for (;;) {
            if (auto capo = letto_.find('\n'); capo != std::string::npos) {
                std::string riga = letto_.substr(0, capo);
                letto_.erase(0, capo + 1);
                return riga;
            }
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(entro - Orologio::now());
            if (resta <= 0ms) return std::nullopt;
            pollfd attesa{lettura_, POLLIN, 0};
            if (::poll(&attesa, 1, static_cast<int>(resta.count())) <= 0) continue;
            char blocco[65536];
            const ssize_t n = ::read(lettura_, blocco, sizeof blocco);
            if (n <= 0) return std::nullopt;
            letto_.append(blocco, static_cast<std::size_t>(n));
        }
    }
    json rigaJson(std::chrono::milliseconds limite = 10s) {
        auto testo = riga(limite);
        return testo ? json::parse(*testo, nullptr, false) : json();
    }
    // The exit status once the relay ended within `limite`.
    std::optional<int> esito(std::chrono::milliseconds limite = 10s) {
        if (futuro_.wait_for(limite) != std::future_status::ready) return std::nullopt;
        return futuro_.get();
    }

    TemporaryFolder temp;
    Relay::Ambiente ambiente;

private:
    int lettura_ = -1;
    int scrittura_ = -1;
    std::string letto_;
    std::promise<int> esito_;
    std::future<int> futuro_ = esito_.get_future();
    std::thread filo_;
};

TEST_F(RelayTest, LeRichiesteEIRisultatiPassanoInOrdine) {
    AppFinta app(percorso());
    avvia();
    const std::vector<std::string> righe = {inizializza, lista(2), chiamata("s", "get_status"), chiamata(4, "extend_screen")};
    for (const auto& r : righe) manda(r);
    for (const auto& attesa : risposteDi(righe, std::make_shared<AttrezziFinti>())) EXPECT_EQ(rigaJson(), attesa);
    chiudiIngresso();
    EXPECT_EQ(esito(), 0);
    EXPECT_EQ(app.ricevute(), righe);
}

TEST_F(RelayTest, SenzaAppLeLettureDiconoNonDisponibileELeAzioniNonEsistono) {
    ambiente.italiano = true;
    avvia();
    manda(chiamata(1, "get_status"));
    const json lettura = rigaJson();
    EXPECT_EQ(lettura["result"]["isError"], true);
    ASSERT_EQ(lettura["result"]["content"].size(), 1u);
    const auto testo = lettura["result"]["content"][0]["text"];
    EXPECT_EQ(lettura["result"]["structuredContent"], (json{{"available", false}, {"summary", testo}}));
    EXPECT_EQ(testo.get<std::string>().rfind("Orvanto non risponde", 0), 0u);
    manda(chiamata(2, "extend_screen"));
    EXPECT_EQ(rigaJson()["error"], (json{{"code", -32602}, {"message", "Unknown tool: extend_screen"}}));
}

// What the user reads names the application's own window, not a macOS place.
class RelayTestoAssente : public RelayTest, public testing::WithParamInterface<std::pair<bool, const char*>> {};

TEST_P(RelayTestoAssente, NominaLaFinestraDegliAssistenti) {
    const auto& [italiano, finestra] = GetParam();
    ambiente.italiano = italiano;
    avvia();
    manda(chiamata(1, "get_status"));
    const std::string testo = rigaJson()["result"]["content"][0]["text"];
    EXPECT_NE(testo.find(finestra), std::string::npos) << testo;
    for (const char* altrove : {"menu", "Voice", "voce"}) EXPECT_EQ(testo.find(altrove), std::string::npos) << testo;
}

INSTANTIATE_TEST_SUITE_P(Lingue, RelayTestoAssente,
                         testing::Values(std::pair{true, "«Assistenti»"}, std::pair{false, "“Assistants”"}));

// The start of the application, on a clock the test moves.
class RelayAvvio : public RelayTest {
protected:
    RelayAvvio() {
        ambiente.adesso = [this] { return orologio.adesso(); };
        ambiente.dormi = [this](Orologio::duration d) {
            orologio.avanza(d);
            std::lock_guard lock(mutex);
            if (avvii > 0 && serve && !app && orologio.adesso() - avviatoAlle >= 1s)
                app = std::make_unique<AppFinta>(percorso());
        };
        ambiente.avvia = [this](const std::vector<std::string>& argv) {
            std::lock_guard lock(mutex);
            ++avvii;
            ultimoArgv = argv;
            avviatoAlle = orologio.adesso();
            return true;
        };
        ambiente.impostazioni = [this] { return impostazioni; };
        temp.write("bin/orvanto", "#!/bin/sh\n");
        programma = temp.path() / "bin/orvanto";
        ::chmod(programma.c_str(), 0755);
        impostazioni = {{"connettore.assistenti", true}, {"connettore.percorsoApp", programma.string()}};
    }
    ~RelayAvvio() override {
        finisci();
        std::lock_guard lock(mutex);
        app.reset();
    }

    OrologioManuale orologio;
    std::mutex mutex;
    int avvii = 0;
    bool serve = true;
    std::vector<std::string> ultimoArgv;
    Orologio::time_point avviatoAlle;
    std::unique_ptr<AppFinta> app;
    DefaultsDictionary impostazioni;
    fs::path programma;
};

TEST_F(RelayAvvio, UnAzioneAvviaLAppUnaVoltaOgniTrentaSecondi) {
    avvia();
    manda(inizializza);
    rigaJson();
    manda(chiamata(3, "extend_screen"));
    EXPECT_EQ(riga(), listaCambiata);
    EXPECT_EQ(rigaJson()["result"]["structuredContent"]["nome"], "extend_screen") << "the call reached the application";
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(avvii, 1);
        EXPECT_EQ(ultimoArgv, (std::vector<std::string>{programma.string(), "--dal-connettore"}));
        serve = false;
        app.reset();
    }
    orologio.avanza(10s);
    manda(chiamata(4, "extend_screen"));
    EXPECT_EQ(rigaJson()["error"]["code"], -32602);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(avvii, 1) << "within 30 s only a connection attempt";
    }
    orologio.avanza(20s);
    const auto prima = orologio.adesso();
    // The ping waits in the pipe while the start is awaited, and comes after.
    scrivi(chiamata(5, "extend_screen") + "\n" + ping(6) + "\n");
    const json ignoto = rigaJson();
    EXPECT_EQ(ignoto["id"], 5);
    EXPECT_EQ(ignoto["error"]["message"], "Unknown tool: extend_screen");
    EXPECT_EQ(rigaJson()["id"], 6);
    EXPECT_GE(orologio.adesso() - prima, 20s) << "the wait for a start that never serves";
    std::lock_guard lock(mutex);
    EXPECT_EQ(avvii, 2);
}

struct Spento {
    const char* nome;
    DefaultsDictionary impostazioni;
    bool schermo = true;
};

void PrintTo(const Spento& caso, std::ostream* os) { *os << caso.nome; }

class RelayNonAvvia : public RelayAvvio, public testing::WithParamInterface<Spento> {};

TEST_P(RelayNonAvvia, NienteParteELaChiamataHaLaRispostaLocale) {
    impostazioni = GetParam().impostazioni;
    if (GetParam().schermo == false) impostazioni = {{"connettore.assistenti", true}, {"connettore.percorsoApp", programma.string()}};
    ambiente.schermo = GetParam().schermo;
    avvia();
    manda(chiamata(1, "extend_screen"));
    EXPECT_EQ(rigaJson()["error"]["code"], -32602);
    EXPECT_EQ(orologio.adesso(), Orologio::time_point()) << "answered at once";
    std::lock_guard lock(mutex);
    EXPECT_EQ(avvii, 0);
}

INSTANTIATE_TEST_SUITE_P(Casi, RelayNonAvvia,
                         testing::Values(Spento{"interruttoreAssente", {}}, Spento{"interruttoreSpento", {{"connettore.assistenti", false}}},
                                         Spento{"interruttoreTesto", {{"connettore.assistenti", "true"}}},
                                         Spento{"interruttoreNumero", {{"connettore.assistenti", 1}}},
                                         Spento{"senzaSchermo", {}, false}),
                         [](const auto& info) { return std::string(info.param.nome); });

struct Programma {
    const char* nome;
    // Makes the candidate below the folder; its path.
    std::function<std::string(const fs::path& cartella)> prepara;
    bool fidato;
};

void PrintTo(const Programma& caso, std::ostream* os) { *os << caso.nome; }

class ProgrammaFidato : public testing::TestWithParam<Programma> {};

fs::path eseguibile(const fs::path& cartella, mode_t modo) {
    const auto file = cartella / "orvanto";
    std::ofstream(file) << "#!/bin/sh\n";
    ::chmod(file.c_str(), modo);
    return file;
}

TEST_P(ProgrammaFidato, SoloUnEseguibileAssolutoNostroENonScrivibileDaAltri) {
    TemporaryFolder temp;
    const auto percorso = GetParam().prepara(temp.path());
    EXPECT_EQ(AvvioApp::programmaFidato(percorso).has_value(), GetParam().fidato);
}

INSTANTIATE_TEST_SUITE_P(
    Casi, ProgrammaFidato,
    testing::Values(
        Programma{"buono", [](const fs::path& c) { return eseguibile(c, 0755).string(); }, true},
        Programma{"opzione", [](const fs::path&) { return std::string("-x"); }, false},
        Programma{"relativo", [](const fs::path& c) { return eseguibile(c, 0755).filename().string(); }, false},
        Programma{"mancante", [](const fs::path& c) { return (c / "nessuno").string(); }, false},
        Programma{"cartella", [](const fs::path& c) { return c.string(); }, false},
        Programma{"scrivibileDalGruppo", [](const fs::path& c) { return eseguibile(c, 0775).string(); }, false},
        Programma{"linkAUnoScrivibile",
                  [](const fs::path& c) {
                      fs::create_symlink(eseguibile(c, 0757), c / "link");
                      return (c / "link").string();
                  },
                  false},
        Programma{"linkAUnoBuono",
                  [](const fs::path& c) {
                      fs::create_symlink(eseguibile(c, 0755), c / "link");
                      return (c / "link").string();
                  },
                  true},
        Programma{"nonEseguibile", [](const fs::path& c) { return eseguibile(c, 0644).string(); }, false}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(RelayAvvio, UnPercorsoInutilizzabilePassaAlRipiegoONienteParte) {
    impostazioni["connettore.percorsoApp"] = "-x";
    ambiente.tempi.attesaAvvio = 1s;
    ambiente.ripiego = programma;
    serve = false;
    avvia();
    manda(chiamata(1, "extend_screen"));
    rigaJson();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(ultimoArgv, (std::vector<std::string>{programma.string(), "--dal-connettore"}));
    }
    ::chmod(programma.c_str(), 0777);
    orologio.avanza(30s);
    manda(chiamata(2, "extend_screen"));
    rigaJson();
    std::lock_guard lock(mutex);
    EXPECT_EQ(avvii, 1) << "no usable fallback: nothing starts";
}

} // namespace
