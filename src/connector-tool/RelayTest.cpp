#include "connector-tool/Relay.hpp"

#include "connector-tool/AvvioApp.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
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

class Nessuno : public Attrezzi {
public:
    std::optional<RispostaAttrezzo> rispondi(const std::string& nome, const nlohmann::json&) override {
        return RispostaAttrezzo{"fatto " + nome, {{"nome", nome}}};
    }
};

// What a session of the application answers to `righe`, one after the other.
std::vector<json> risposteDi(const std::vector<std::string>& righe, std::shared_ptr<Attrezzi> attrezzi) {
    auto sessione = SessioneMCP::crea(attrezzi, "9.9", nullptr);
    std::vector<json> risposte;
    for (const auto& riga : righe)
        if (auto risposta = sessione->rispondiSubito(riga)) risposte.push_back(json::parse(*risposta));
    return risposte;
}

// The application's side: a real session per connection on a socket in a
// private folder; lines it is told to hold stay unanswered.
class AppFinta {
public:
    using Trattieni = std::function<bool(const json& richiesta)>;

    explicit AppFinta(fs::path percorso, Trattieni trattieni = nullptr)
        : percorso_(std::move(percorso)), trattieni_(std::move(trattieni)) {
        ::unlink(percorso_.c_str());
        ascolto_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un dove{};
        dove.sun_family = AF_UNIX;
        std::strncpy(dove.sun_path, percorso_.c_str(), sizeof dove.sun_path - 1);
        if (::bind(ascolto_, reinterpret_cast<const sockaddr*>(&dove), sizeof dove) != 0 || ::listen(ascolto_, 8) != 0)
            ADD_FAILURE() << "the fake application cannot listen";
        ::pipe2(fine_, O_CLOEXEC);
        filo_ = std::thread([this] { servi(); });
    }
    ~AppFinta() { ferma(); }

    // Gone as a killed application goes: every connection closed, the file removed.
    void ferma() {
        if (!filo_.joinable()) return;
        (void)!::write(fine_[1], "x", 1);
        filo_.join();
        ::close(ascolto_);
        ::close(fine_[0]);
        ::close(fine_[1]);
        ::unlink(percorso_.c_str());
    }
    // Writes `testo` as it stands to the connected relay.
    void invia(std::string testo) {
        std::lock_guard lock(mutex_);
        daInviare_ += std::move(testo);
    }
    std::vector<std::string> ricevute() const {
        std::lock_guard lock(mutex_);
        return ricevute_;
    }
    int connessioni() const { return connessioni_; }

private:
    void servi() {
        int connessione = -1;
        std::shared_ptr<SessioneMCP> sessione;
        std::string buffer;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (connessione >= 0 && !daInviare_.empty()) {
                    (void)!::send(connessione, daInviare_.data(), daInviare_.size(), MSG_NOSIGNAL);
                    daInviare_.clear();
                }
            }
            pollfd attese[3] = {{fine_[0], POLLIN, 0}, {ascolto_, POLLIN, 0}, {connessione, POLLIN, 0}};
            if (::poll(attese, 3, 10) < 0) continue;
            if (attese[0].revents) break;
            if (attese[1].revents) {
                if (connessione >= 0) ::close(connessione);
                connessione = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
                sessione = SessioneMCP::crea(attrezzi_, "9.9", nullptr);
                buffer.clear();
                ++connessioni_;
            }
            if (connessione >= 0 && attese[2].revents) {
                char blocco[65536];
                const ssize_t n = ::recv(connessione, blocco, sizeof blocco, 0);
                if (n <= 0) {
                    ::close(connessione);
                    connessione = -1;
                    continue;
                }
                buffer.append(blocco, static_cast<std::size_t>(n));
                for (auto capo = buffer.find('\n'); capo != std::string::npos; capo = buffer.find('\n')) {
                    const std::string riga = buffer.substr(0, capo);
                    buffer.erase(0, capo + 1);
                    {
                        std::lock_guard lock(mutex_);
                        ricevute_.push_back(riga);
                    }
                    const auto richiesta = json::parse(riga, nullptr, false);
                    if (trattieni_ && trattieni_(richiesta)) continue;
                    if (auto risposta = sessione->rispondiSubito(riga))
                        (void)!::send(connessione, (*risposta + "\n").data(), risposta->size() + 1, MSG_NOSIGNAL);
                }
            }
        }
        if (connessione >= 0) ::close(connessione);
    }

    fs::path percorso_;
    Trattieni trattieni_;
    std::shared_ptr<Attrezzi> attrezzi_ = std::make_shared<Nessuno>();
    int ascolto_ = -1;
    int fine_[2] = {-1, -1};
    std::thread filo_;
    mutable std::mutex mutex_;
    std::vector<std::string> ricevute_;
    std::string daInviare_;
    std::atomic<int> connessioni_ = 0;
};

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
        if (!uscitaChiusa_) ::close(ambiente.uscita);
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
    // A new client input, for a test that runs relays one after the other.
    void riapriIngresso() {
        ::close(ambiente.ingresso);
        int giu[2];
        ::pipe2(giu, O_CLOEXEC);
        ambiente.ingresso = giu[0];
        scrittura_ = giu[1];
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
    int lettura_ = -1;
    bool uscitaChiusa_ = false;

private:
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
    for (const auto& attesa : risposteDi(righe, std::make_shared<Nessuno>())) EXPECT_EQ(rigaJson(), attesa);
    chiudiIngresso();
    EXPECT_EQ(esito(), 0);
    EXPECT_EQ(app.ricevute(), righe);
}

TEST_F(RelayTest, LaCadutaRispondeAlleAttesePoiIlRinnovoSiRiconnetteUnaVolta) {
    auto app = std::make_unique<AppFinta>(percorso(), [](const json& r) { return r.value("method", "") != "initialize"; });
    avvia();
    manda(inizializza);
    EXPECT_EQ(rigaJson().value("id", 0), 1);
    manda(chiamata(7, "get_status"));
    manda(lista(8));
    while (app->ricevute().size() < 3) std::this_thread::sleep_for(1ms);
    app.reset();
    const json caduta = rigaJson();
    EXPECT_EQ(caduta["id"], 7) << "the number id stays a number";
    EXPECT_EQ(caduta["result"]["isError"], true);
    EXPECT_EQ(caduta["result"]["structuredContent"]["summary"], "Orvanto closed while answering: try again in a moment.");
    const json elenco = rigaJson();
    EXPECT_EQ(elenco["id"], 8);
    EXPECT_EQ(elenco["result"]["tools"], SessioneMCP::elencoAttrezzi());

    for (int volta = 1; volta <= 2; ++volta) {
        AppFinta nuova(percorso());
        manda(ping(10 + volta));
        EXPECT_EQ(riga(), listaCambiata);
        EXPECT_EQ(rigaJson()["id"], 10 + volta) << "the renewal's reply never reaches the client";
        const auto ricevute = nuova.ricevute();
        ASSERT_EQ(ricevute.size(), 2u);
        EXPECT_EQ(json::parse(ricevute[0])["id"], "orvanto-rinnovo-" + std::to_string(volta));
        EXPECT_EQ(json::parse(ricevute[0])["params"], json::parse(inizializza)["params"]);
    }
    manda(ping(20));
    EXPECT_EQ(rigaJson()["id"], 20) << "answered locally";
}

struct Framing {
    const char* nome;
    std::vector<std::string> scritture;
    // Replies the client gets, by id, in order.
    std::vector<json> ids;
    // What the application received, when it matters.
    std::optional<std::vector<std::string>> ricevute = std::nullopt;
};

void PrintTo(const Framing& caso, std::ostream* os) { *os << caso.nome; }

class RelayFraming : public RelayTest, public testing::WithParamInterface<Framing> {};

TEST_P(RelayFraming, LeRigheDelClienteArrivanoPulite) {
    const Framing& caso = GetParam();
    // A request tracked by mistake would hold the end this long.
    ambiente.tempi.grazia = 30s;
    AppFinta app(percorso());
    avvia();
    for (const auto& scrittura : caso.scritture) {
        scrivi(scrittura);
        std::this_thread::sleep_for(5ms);
    }
    for (const auto& id : caso.ids) EXPECT_EQ(rigaJson()["id"], id);
    chiudiIngresso();
    EXPECT_EQ(esito(5s), 0);
    if (caso.ricevute) EXPECT_TRUE(app.ricevute() == *caso.ricevute) << app.ricevute().size() << " lines reached the application";
}

const std::string megaPiuUno(Relay::limiteRiga + 1, 'x');

INSTANTIATE_TEST_SUITE_P(
    Casi, RelayFraming,
    testing::Values(
        Framing{"letturaDivisa", {R"({"jsonrpc":"2.0","id":1,)", R"("method":"ping"})" "\n"}, {1}},
        Framing{"dueRigheInUnaLettura", {ping(1) + "\n" + ping(2) + "\n"}, {1, 2}},
        Framing{"crlfERigheVuote", {"\r\n  \n" + ping(1) + "\r\n\n"}, {1}, std::vector<std::string>{ping(1)}},
        Framing{"ultimaRigaSenzaACapoIgnorata", {ping(1) + "\n" + ping(2)}, {1}, std::vector<std::string>{ping(1)}},
        Framing{"idNonTracciati", {ping(true) + "\n" + ping(nullptr) + "\n" + ping(json::object()) + "\n"},
                {nullptr, nullptr, nullptr}},
        Framing{"unMegabyteEsattoPassa", {std::string(Relay::limiteRiga, 'x'), "\n" + ping(3) + "\n"}, {nullptr, 3}},
        Framing{"unMegabytePiuUnoUnErrorePoiLaRigaDopo", {megaPiuUno.substr(0, 70000), megaPiuUno.substr(70000) + "yy\n" + ping(3) + "\n"},
                {nullptr, 3}, std::vector<std::string>{ping(3)}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(RelayTest, DueRichiesteDiUnIdLeTogliUnaRisposta) {
    AppFinta app(percorso(), [](const json&) { return true; });
    ambiente.tempi.grazia = 30s;
    avvia();
    manda(ping(5));
    manda(lista(5));
    while (app.ricevute().size() < 2) std::this_thread::sleep_for(1ms);
    app.invia(R"({"jsonrpc":"2.0","id":5,"result":{}})" "\n");
    EXPECT_EQ(rigaJson()["id"], 5);
    chiudiIngresso();
    EXPECT_EQ(esito(2s), 0) << "nothing is pending any more";
}

TEST_F(RelayTest, UnaRigaDellAppOltreIlTettoFaCadereIlCollegamento) {
    AppFinta app(percorso(), [](const json&) { return true; });
    avvia();
    manda(lista(4));
    while (app.ricevute().empty()) std::this_thread::sleep_for(1ms);
    app.invia(std::string(Relay::limiteRiga + 1, 'x'));
    const json elenco = rigaJson();
    EXPECT_EQ(elenco["id"], 4);
    EXPECT_EQ(elenco["result"]["tools"], SessioneMCP::elencoAttrezzi()) << "answered locally";
}

struct FineInput {
    const char* nome;
    std::string pendente;
    // The scaled grace the relay waits before it ends.
    std::chrono::milliseconds attesa;
};

void PrintTo(const FineInput& caso, std::ostream* os) { *os << caso.nome; }

class RelayFine : public RelayTest, public testing::WithParamInterface<FineInput> {};

TEST_P(RelayFine, AllaFineDellIngressoAttendeQuantoDice) {
    const auto& caso = GetParam();
    ambiente.tempi.grazia = 1s;
    ambiente.tempi.graziaAzione = 3s;
    AppFinta app(percorso(), [](const json&) { return true; });
    avvia();
    if (!caso.pendente.empty()) manda(caso.pendente);
    while (app.ricevute().size() < (caso.pendente.empty() ? 0u : 1u)) std::this_thread::sleep_for(1ms);
    const auto inizio = Orologio::now();
    chiudiIngresso();
    EXPECT_EQ(esito(), 0);
    const auto passato = Orologio::now() - inizio;
    EXPECT_GE(passato, caso.attesa);
    EXPECT_LT(passato, caso.attesa + 1s);
}

INSTANTIATE_TEST_SUITE_P(Casi, RelayFine,
                         testing::Values(FineInput{"nienteInAttesa", "", 0ms},
                                         FineInput{"getStatoCinqueSecondi", chiamata(1, "get_status"), 1s},
                                         FineInput{"extendScreenCinquanta", chiamata(1, "extend_screen"), 3s}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(RelayTest, UnaRispostaAttesaArrivaDopoLaFineEPoiEsce) {
    AppFinta app(percorso(), [](const json&) { return true; });
    avvia();
    manda(lista(2));
    while (app.ricevute().empty()) std::this_thread::sleep_for(1ms);
    chiudiIngresso();
    std::this_thread::sleep_for(300ms);
    app.invia(R"({"jsonrpc":"2.0","id":2,"result":{"tools":[]}})" "\n");
    EXPECT_EQ(rigaJson()["id"], 2);
    EXPECT_EQ(esito(2s), 0);
}

TEST_F(RelayTest, UscitaChiusaDalClienteFinisceConZero) {
    avvia();
    ::close(lettura_);
    lettura_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    manda(ping(1));
    EXPECT_EQ(esito(), 0);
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

struct Insicuro {
    const char* nome;
    std::function<void(const fs::path& cartella, const fs::path& temp)> prepara;
    // Where the relay is pointed, below the test's folder.
    const char* socket;
};

void PrintTo(const Insicuro& caso, std::ostream* os) { *os << caso.nome; }

class RelaySocketInsicuro : public RelayTest, public testing::WithParamInterface<Insicuro> {};

TEST_P(RelaySocketInsicuro, RispondeDaSoloSenzaMandareUnByte) {
    AppFinta app(percorso());
    GetParam().prepara(cartella(), temp.path());
    ambiente.percorsoSocket = (temp.path() / GetParam().socket).string();
    avvia();
    manda(lista(1));
    EXPECT_EQ(rigaJson()["result"]["tools"], SessioneMCP::elencoAttrezzi());
    EXPECT_EQ(app.connessioni(), 0);
    EXPECT_TRUE(app.ricevute().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Casi, RelaySocketInsicuro,
    testing::Values(Insicuro{"cartella0755", [](const fs::path& c, const fs::path&) { ::chmod(c.c_str(), 0755); },
                             "orvanto/connettore.sock"},
                    Insicuro{"cartellaLink",
                             [](const fs::path& c, const fs::path& t) { fs::create_directory_symlink(c, t / "link"); },
                             "link/connettore.sock"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A server of user 65534 keeping CAP_DAC_OVERRIDE, bound in our folder: it
// counts the connections it gets and the bytes they bring until told to end.
class ServerAltrui {
public:
    explicit ServerAltrui(const fs::path& percorso) {
        int pronto[2];
        ::pipe2(pronto, O_CLOEXEC);
        ::pipe2(fine_, O_CLOEXEC);
        ::pipe2(esito_, O_CLOEXEC);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only its own pipes: a client pipe held here would never end.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != pronto[1] && fd != fine_[0] && fd != esito_[1]) ::close(fd);
            ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            __user_cap_header_struct testa{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct dati[2]{};
            dati[0].effective = dati[0].permitted = 1u << CAP_DAC_OVERRIDE;
            if (::syscall(SYS_capset, &testa, dati) != 0) ::_exit(3);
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
        ok_ = ::poll(&attesa, 1, 10000) > 0;
        ::close(pronto[0]);
    }
    ~ServerAltrui() {
        for (int fd : {fine_[0], fine_[1], esito_[0], esito_[1]}) ::close(fd);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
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

TEST_F(RelayTest, UnServerDiUnAltroUtenteNonRiceveNemmenoUnByte) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a process of another user";
    for (const bool fileNostro : {false, true}) {
        SCOPED_TRACE(fileNostro ? "its socket file made ours" : "its own socket file");
        ::unlink(percorso().c_str());
        ServerAltrui server(percorso());
        ASSERT_TRUE(server.pronto());
        // Made ours, the file passes; the kernel's peer credentials still tell.
        if (fileNostro) ASSERT_EQ(::lchown(percorso().c_str(), ::getuid(), ::getgid()), 0);
        Relay relay(ambiente);
        std::promise<int> fine;
        auto esito = fine.get_future();
        std::thread filo([&] { fine.set_value(relay.esegui()); });
        manda(lista(1));
        EXPECT_EQ(rigaJson()["result"]["tools"], SessioneMCP::elencoAttrezzi()) << "answered locally";
        chiudiIngresso();
        filo.join();
        EXPECT_EQ(esito.get(), 0);
        const auto [connessioni, byte] = server.ferma();
        EXPECT_EQ(byte, 0);
        if (!fileNostro) EXPECT_EQ(connessioni, 0) << "refused before connecting";
        riapriIngresso();
    }
}

} // namespace
