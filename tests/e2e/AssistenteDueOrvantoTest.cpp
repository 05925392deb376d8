// An MCP client meets the real `orvanto` as AI clients do: it starts the
// installed `orvanto-mcp` on pipes on machine A, whose user switched the
// connector on in the assistants window, with B the other machine on the
// cable. Negotiation, the tool list and its schemas, the read tools against
// the real state and A's windows, every action once with A's alerts declined
// by hand, anonymous names, malformed input, the application absent or
// killed, and several clients at once. On a failure every client's
// transcript is printed and kept beside both sides' logs, screens and
// accessibility trees.

#include "connector/mcp/SessioneMCP.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/L10n.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "support/ClienteMCP.hpp"
#include "support/DueOrvantoProva.hpp"
#include "support/FinestraAssistenti.hpp"
#include "support/PrefissoDiProva.hpp"
#include "support/ProcessiDelProgramma.hpp"
#include "support/ProgrammiCheRegistrano.hpp"
#include "support/TestFileManager1.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <iostream>
#include <sstream>

using namespace orvanto;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string testo(std::string_view chiave) { return L10n::text(chiave); }

std::vector<std::string> nomi(const json& attrezzi) {
    std::vector<std::string> trovati;
    for (const auto& a : attrezzi) trovati.push_back(a.value("name", ""));
    return trovati;
}

class AssistenteDueOrvanto : public DueOrvantoProva {
protected:
    void SetUp() override {
        prefisso_ = &PrefissoDiProva::condiviso(ORVANTO_BUILD_DIR, CMAKE_COMMAND);
        ASSERT_TRUE(prefisso_->ready()) << prefisso_->failure();
        DueOrvantoProva::SetUp();
        if (IsSkipped()) return;
        due_->useExecutable(prefisso_->orvanto().string());
    }
    void raccontaAltro() override {
        const fs::path cartella = due_->keep();
        for (std::size_t i = 0; i < clienti_.size(); ++i) {
            const std::string trascrizione = clienti_[i]->trascrizione();
            std::cout << "--- client " << i + 1 << " (" << clienti_[i]->nome() << ")\n" << trascrizione;
            std::ofstream(cartella / ("client-" + std::to_string(i + 1) + ".txt")) << trascrizione;
        }
    }
    void rilascia() override {
        clienti_.clear();
        fileManager_.reset();
        // Copies the helper started, which no side tracks.
        for (const pid_t pid : copieInstallate()) ::kill(pid, SIGKILL);
    }

    // `utente`'s settings before its first start, as an earlier start left them.
    void impostazioni(const std::string& utente, const json& valori) const {
        const fs::path file = due_->machines().folder() / utente / "config" / "orvanto" / "com%2Enorvel%2Eorvanto.json";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << valori.dump();
    }

    // The running copies of the installed `orvanto` that no side
    // started: those the helper started.
    std::vector<pid_t> copieInstallate() {
        std::vector<pid_t> diUnLato;
        if (due_ && due_->ready())
            for (SideDesktop* lato : {&a(), &b()})
                if (MachineProcess* p = due_->orvanto(*lato); p && p->running()) diUnLato.push_back(p->pid());
        return processiDi(prefisso_->orvanto(), diUnLato);
    }

    void lascia(const ClienteMCP& c) {
        std::erase_if(clienti_, [&](const auto& p) { return p.get() == &c; });
    }

    // A's channel, in its user's run folder.
    fs::path socketA() const { return due_->machines().folder() / "A" / "run" / "orvanto" / "connettore.sock"; }

    // A new client on A, as an AI client of A's user starts the helper.
    ClienteMCP& cliente(const std::string& nome = "prova-e2e") {
        clienti_.push_back(std::make_unique<ClienteMCP>(TwoMachines::enter(due_->machines().sender()),
                                                        prefisso_->mcp().string(), a().environment(), nome));
        return *clienti_.back();
    }

    ::testing::AssertionResult clicca(const std::string& nome) { return cliccaControllo(a(), nome); }

    // A's user starts Orvanto and switches the connector on in the
    // assistants window's AI section; once its channel listens.
    ::testing::AssertionResult accendiConnettore() {
        due_->startOrvanto(a());
        if (auto fatto = apriAssistenti(a(), "connettore.scheda.ai"); !fatto) return fatto;
        if (auto fatto = clicca(testo("connettore.ai.interruttore")); !fatto) return fatto;
        return inAscolto(orvantoA());
    }
    // A's user switches the connector off in the assistants window of the
    // `orvanto` running on A, once its channel stopped.
    ::testing::AssertionResult spegniConnettore() {
        if (auto fatto = apriAssistenti(a(), "connettore.scheda.ai"); !fatto) return fatto;
        if (auto fatto = clicca(testo("connettore.ai.interruttore")); !fatto) return fatto;
        // Stopped, the channel takes its socket away.
        if (!TwoMachines::waitUntil([&] { return !fs::exists(socketA()); }, 30s))
            return ::testing::AssertionFailure() << "A's channel did not stop\n" << a().reader().dump();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult inAscolto(MachineProcess& app, std::size_t dopo = 0) {
        const std::string riga = "Canale su " + socketA().string();
        if (!TwoMachines::waitUntil([&] { return app.log().find(riga, dopo) != std::string::npos; }, 30s))
            return ::testing::AssertionFailure() << "A's channel did not listen: " << riga;
        return ::testing::AssertionSuccess();
    }

    PrefissoDiProva* prefisso_ = nullptr;
    std::vector<std::unique_ptr<ClienteMCP>> clienti_;
    std::unique_ptr<TestFileManager1> fileManager_;
};

TEST_F(AssistenteDueOrvanto, NegoziazioneElencoELettureControLoStatoVero) {
    for (const char* utente : {"A", "B"}) impostazioni(utente, {{"trasferimento.automatico", true}});
    ASSERT_TRUE(accendiConnettore());
    // Where the kernel names the peer's process, the channel takes only the installed helper.
    const std::string log = orvantoA().log();
    const std::string identica = "copia identica di ";
    if (const auto a = log.find(identica); a != std::string::npos) {
        const auto inizio = a + identica.size();
        EXPECT_EQ(fs::weakly_canonical(log.substr(inizio, log.find('\n', inizio) - inizio)), prefisso_->mcp());
    }

    auto& c = cliente("Prova E2E");
    const json inizio = c.inizializza("2025-06-18");
    ASSERT_EQ(ClienteMCP::formaNonValida(inizio, "initialize"), "") << c.trascrizione();
    const json& server = inizio["result"]["serverInfo"];
    EXPECT_EQ(server["name"], "orvanto");
    EXPECT_EQ(server["version"], AppVersion::current);
    const std::string istruzioni = inizio["result"].value("instructions", "");
    EXPECT_NE(istruzioni.find("this computer"), std::string::npos) << istruzioni;
    EXPECT_EQ(istruzioni.find("this Mac"), std::string::npos) << istruzioni;

    // Negotiation: the versions a client may initialize with are echoed, any other gets the default.
    for (const auto& [chiesta, data] :
         std::vector<std::pair<std::string, std::string>>{{"2025-11-25", "2025-11-25"},
                                                          {"2025-06-18", "2025-06-18"},
                                                          {"2025-03-26", "2025-03-26"},
                                                          {"2024-11-05", "2024-11-05"},
                                                          {"2026-07-28", "2025-11-25"},
                                                          {"1999-01-01", "2025-11-25"}}) {
        const json r = c.chiedi("initialize", {{"protocolVersion", chiesta},
                                               {"capabilities", json::object()},
                                               {"clientInfo", {{"name", c.nome()}}}});
        EXPECT_EQ(r["result"]["protocolVersion"], data) << chiesta;
        EXPECT_FALSE(r["result"].contains("resultType")) << chiesta;
    }
    const json scoperta = c.chiedi("server/discover");
    EXPECT_EQ(ClienteMCP::formaNonValida(scoperta, "server/discover"), "");
    EXPECT_EQ(scoperta["result"]["supportedVersions"],
              (json{"2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"}));
    const auto meta = [](const char* versione) {
        return json{{"_meta", {{"io.modelcontextprotocol/protocolVersion", versione}}}};
    };
    EXPECT_EQ(c.chiedi("ping", meta("2026-07-28"))["result"], (json{{"resultType", "complete"}}));
    const json vecchia = c.chiedi("ping", meta("2020-01-01"));
    EXPECT_EQ(vecchia["error"]["code"], -32022) << vecchia;
    EXPECT_EQ(vecchia["error"]["data"]["requested"], "2020-01-01");

    // The list: the catalogue's, the same twice, for a second client, and as the helper answers alone.
    const json elenco = c.chiedi("tools/list");
    ASSERT_EQ(ClienteMCP::formaNonValida(elenco, "tools/list"), "") << elenco;
    const json& attrezzi = elenco["result"]["tools"];
    EXPECT_EQ(attrezzi.size(), 28u);
    EXPECT_EQ(nomi(attrezzi), nomi(SessioneMCP::elencoAttrezzi()));
    EXPECT_EQ(attrezzi, SessioneMCP::elencoAttrezzi()) << "the helper's own answer is the application's";
    const auto schemi = ClienteMCP::schemiNonValidi(attrezzi);
    if (schemi.impossibile.empty()) EXPECT_TRUE(schemi.errori.empty()) << testing::PrintToString(schemi.errori);
    else std::cout << "schemas not judged: " << schemi.impossibile << "\n";
    EXPECT_EQ(c.chiedi("tools/list")["result"]["tools"], attrezzi);
    auto& secondo = cliente("secondo");
    secondo.inizializza();
    EXPECT_EQ(secondo.chiedi("tools/list")["result"]["tools"], attrezzi);

    // The read tools against A's real state.
    const json stato = c.attrezzo("get_status");
    ASSERT_EQ(ClienteMCP::formaNonValida({{"jsonrpc", "2.0"}, {"id", 0}, {"result", stato}}, "tools/call"), "")
        << c.trascrizione();
    EXPECT_EQ(stato["isError"], false);
    EXPECT_EQ(stato["structuredContent"]["screen"], "idle") << stato;
    EXPECT_EQ(stato["structuredContent"]["app_version"], AppVersion::current);
    bool cavo = false;
    for (const auto& k : stato["structuredContent"]["cables"])
        cavo = cavo || (k.value("name", "").find(TwoMachines::cable) != std::string::npos && k["type"] == "thunderbolt");
    EXPECT_TRUE(cavo) << stato["structuredContent"]["cables"];
    const json specchi = c.attrezzo("list_mirror_devices");
    EXPECT_EQ(specchi["isError"], false) << specchi;
    EXPECT_TRUE(specchi["structuredContent"].value("devices", json::array()).empty()) << specchi;

    const json indice = c.attrezzo("read_guide");
    EXPECT_EQ(indice["isError"], false) << indice;
    const json sezione = c.attrezzo("read_guide", {{"section", "mirror"}});
    EXPECT_EQ(sezione["isError"], false) << sezione;
    EXPECT_NE(sezione["content"][0]["text"], indice["content"][0]["text"]);
    const json domanda = c.attrezzo("read_guide", {{"search", "How do I send files to another computer?"}});
    EXPECT_EQ(domanda["isError"], false) << domanda;
    const json ignota = c.risposta(c.chiama("read_guide", {{"section", "nessuna"}}));
    EXPECT_FALSE(ignota.contains("error")) << ignota;
    EXPECT_EQ(ignota["result"]["isError"], true) << ignota;

    for (const char* attrezzo : {"get_settings", "diagnose", "read_log"}) {
        const json letto = c.attrezzo(attrezzo);
        EXPECT_EQ(ClienteMCP::formaNonValida({{"jsonrpc", "2.0"}, {"id", 0}, {"result", letto}}, "tools/call"), "")
            << attrezzo << " " << letto;
        EXPECT_EQ(letto["isError"], false) << attrezzo << " " << letto;
    }

    const std::string nomeB = due_->machines().receiver().computerName;
    const std::string controllo = testo("pc.window.title");
    // Closed as a keyboard user closes the window in front (the window manager's Alt+F4).
    const auto chiudi = [&](const std::string& titolo, SideDesktop* lato = nullptr) {
        if (!lato) lato = &a();
        auto& tasti = lato->keyboard();
        tasti.chord({tasti.keyOf(0xffe9), tasti.keyOf(0xffc1)});
        return TwoMachines::waitUntil([&] { return !lato->window(titolo, 0s); }, 20s);
    };
    // The checked state, as the accessibility bus numbers it.
    const auto spuntata = [](const AccessibleNode& n) { return bool((n.states >> 4) & 1u); };
    // A row of A's start window reading `inizio`.
    const auto avvioMostra = [&](const std::string& inizio) {
        for (const auto& finestra : a().reader().windows("Orvanto"))
            for (const auto& n : finestra)
                if (n.showing() && n.name.starts_with(inizio)) return true;
        return false;
    };
    const auto senzaCoda = [](std::string t) {
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    };
    const auto problemi = [&] {
        std::set<std::string> codici;
        for (const auto& p : c.attrezzo("diagnose")["structuredContent"].value("problems", json::array()))
            codici.insert(p.value("code", ""));
        return codici;
    };

    // diagnose as A's start window shows its rows, A alone on the cable:
    // both engines waiting for another computer, and nothing else amiss.
    const std::string cercaControllo = senzaCoda(L10n::format("rolepicker.control.state.searching", {""}));
    const std::string attendeFile = senzaCoda(L10n::format("rolepicker.transfer.state.waiting", {""}));
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] {
            return problemi() == std::set<std::string>{"mk_no_macs", "ft_no_macs"} && avvioMostra(cercaControllo) &&
                   avvioMostra(attendeFile);
        },
        60s))
        << c.attrezzo("diagnose") << "\n" << a().reader().dump();

    // get_settings as A's mouse and keyboard window shows its choices...
    const json scelte = c.attrezzo("get_settings")["structuredContent"];
    ASSERT_TRUE(a().press("Orvanto", testo("rolepicker.control.settings"), 20s)) << a().reader().dump();
    ASSERT_TRUE(a().window(controllo, 20s)) << a().reader().dump();
    for (const auto& [chiave, casella] : {std::pair{"automatic_detection", "pc.opt.autodetect"},
                                          std::pair{"use_wifi", "pc.opt.wifi"},
                                          std::pair{"share_clipboard", "pc.opt.clipboard"}}) {
        const auto mostrata = a().control(controllo, testo(casella), AccessibleNode::checkBox, 10s);
        ASSERT_TRUE(mostrata) << casella << "\n" << a().reader().dump();
        EXPECT_EQ(scelte["mouse_keyboard"].value(chiave, json()), spuntata(*mostrata)) << chiave << " " << scelte;
    }
    ASSERT_TRUE(chiudi(controllo)) << a().reader().dump();
    // ...and as its transfer window shows its own.
    const std::string trasferimento = DueOrvanto::transferWindow();
    ASSERT_TRUE(due_->openTransferWindow(a()));
    const json& perFile = scelte["file_transfer"];
    for (const auto& [valore, casella] :
         {std::pair{perFile.value("turns_on_with_cable", json()), "ft.autostart"},
          std::pair{perFile.value("corner_widget", json::object()).value("on", json()), "ft.corner.enable"}}) {
        const auto mostrata = a().control(trasferimento, testo(casella), AccessibleNode::checkBox, 10s);
        ASSERT_TRUE(mostrata) << casella << "\n" << a().reader().dump();
        EXPECT_EQ(valore, spuntata(*mostrata)) << casella << " " << perFile;
    }
    ASSERT_TRUE(chiudi(trasferimento)) << a().reader().dump();

    // B started, file transfer and mouse & keyboard on by themselves on
    // both sides: B is listed for each feature via Thunderbolt.
    due_->startOrvanto(b());
    const std::string thunderbolt = TipoCollegamento(TipoCollegamento::thunderbolt).nomeDaMostrare();
    const auto elencaB = [&](const json& elenco, const char* funzione, const char* voci) {
        for (const auto& m : elenco["structuredContent"][funzione].value(voci, json::array()))
            if (m.value("name", "") == nomeB && m.dump().find(thunderbolt) != std::string::npos) return true;
        return false;
    };
    json altri;
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] {
            altri = c.attrezzo("list_macs");
            return elencaB(altri, "screen", "devices") && elencaB(altri, "file_transfer", "macs") &&
                   elencaB(altri, "mouse_keyboard", "macs");
        },
        120s))
        << altri;
    EXPECT_EQ(altri["isError"], false) << altri;
    // diagnose finds nothing amiss as A's start window shows B found and connected.
    const std::string trovato = L10n::format("rolepicker.control.state.found.one", {std::int64_t(1), thunderbolt});
    const std::string connesso = senzaCoda(L10n::format("rolepicker.transfer.state.connected", {nomeB, ""}));
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] { return problemi().empty() && avvioMostra(trovato) && avvioMostra(connesso); }, 60s))
        << c.attrezzo("diagnose") << "\n" << a().reader().dump();
    EXPECT_TRUE(c.attrezzo("diagnose")["content"][0].value("text", "").starts_with(testo("connettore.d.tutto.bene")));

    // Each log, none of the six digits a dial showed on both screens in any of its lines.
    const auto senzaCifre = [&](const std::string& cifre) {
        for (const char* funzione : {"mouse_keyboard", "file_transfer", "mirror", "commands"}) {
            const json registro = c.attrezzo("read_log", {{"feature", funzione}});
            EXPECT_EQ(registro["isError"], false) << funzione << " " << registro;
            EXPECT_EQ(registro["structuredContent"]["feature"], funzione);
            EXPECT_EQ(registro.dump().find(cifre), std::string::npos) << funzione << " shows " << cifre << registro;
        }
    };
    // A control dial: Command in A's mouse and keyboard window, the same
    // digits on both, Allow once on B; then Detach.
    ASSERT_TRUE(a().press("Orvanto", testo("rolepicker.control.settings"), 20s)) << a().reader().dump();
    ASSERT_TRUE(a().window(controllo, 20s)) << a().reader().dump();
    ASSERT_TRUE(a().press(controllo, testo("pc.found.command"), 20s)) << a().reader().dump();
    const std::string cifreControllo = b().digits(controllo, 30s);
    ASSERT_EQ(cifreControllo.size(), 6u) << b().reader().dump();
    EXPECT_EQ(a().digits(controllo, 10s), cifreControllo) << a().reader().dump();
    ASSERT_TRUE(b().press(controllo, testo("pc.pair.once"), 10s)) << b().reader().dump();
    const std::string pronto = testo("pcl.porta.cursore.bordo.continua");
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] { return orvantoA().log().find(pronto.substr(0, pronto.find("%@"))) != std::string::npos; }, 30s));
    senzaCifre(cifreControllo);
    ASSERT_TRUE(a().press(controllo, testo("pc.found.detach"), 20s)) << a().reader().dump();
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return avvioMostra(trovato); }, 20s)) << a().reader().dump();
    ASSERT_TRUE(chiudi(controllo)) << a().reader().dump();
    // B's opened for the question.
    ASSERT_TRUE(chiudi(controllo, &b())) << b().reader().dump();

    // Extended onto B: the state follows, and the screen's digits are in no log either.
    ASSERT_TRUE(due_->askForDigits());
    const std::string cifre = b().digits(DueOrvanto::screenWindow(), 5s);
    ASSERT_EQ(cifre.size(), 6u);
    ASSERT_TRUE(b().press(DueOrvanto::screenWindow(), testo("pc.pair.always"), 5s)) << b().reader().dump();
    ASSERT_TRUE(due_->waitForStream());
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] { return c.attrezzo("get_status")["structuredContent"]["screen"] == "extending"; }, 30s))
        << c.attrezzo("get_status");
    EXPECT_TRUE(elencaB(c.attrezzo("list_macs"), "screen", "devices"));
    senzaCifre(cifre);
    senzaCifre(cifreControllo);

    // A's activity: a read repeated within a minute once, under the name the client claims.
    auto& claude = cliente("claude-ai");
    claude.inizializza();
    for (const char* attrezzo : {"get_status", "get_status", "get_status", "list_macs", "get_status"})
        EXPECT_EQ(claude.attrezzo(attrezzo)["isError"], false) << attrezzo;
    const std::string lettoStato = L10n::format("connettore.registro.assistente", {"Claude", testo("connettore.attrezzo.get_status")});
    const std::string lettoElenco = L10n::format("connettore.registro.assistente", {"Claude", testo("connettore.attrezzo.list_macs")});
    const auto conta = [](const std::vector<std::string>& righe, const std::string& riga) {
        return std::count_if(righe.begin(), righe.end(), [&](const std::string& r) { return r.find(riga) != std::string::npos; });
    };
    std::vector<std::string> comandi;
    const json attivita = claude.attrezzo("read_log", {{"feature", "commands"}});
    for (const auto& r : attivita["structuredContent"]["lines"])
        comandi.push_back(r.is_string() ? r.get<std::string>() : r.dump());
    EXPECT_EQ(conta(comandi, lettoStato), 2) << testing::PrintToString(comandi);
    EXPECT_EQ(conta(comandi, lettoElenco), 1) << testing::PrintToString(comandi);
    ASSERT_TRUE(apriAssistenti(a(), "connettore.scheda.registro"));
    std::vector<std::string> mostrate;
    TwoMachines::waitUntil(
        [&] {
            mostrate.clear();
            for (const auto& finestra : a().reader().windows(testo("connettore.scheda.registro")))
                for (const auto& n : finestra) {
                    std::istringstream righe(n.name + "\n" + a().reader().text(n));
                    for (std::string riga; std::getline(righe, riga);) mostrate.push_back(riga);
                }
            return conta(mostrate, lettoStato) == 2 && conta(mostrate, lettoElenco) == 1;
        },
        20s);
    EXPECT_EQ(conta(mostrate, lettoStato), 2) << testing::PrintToString(mostrate);
    EXPECT_EQ(conta(mostrate, lettoElenco), 1);

    c.chiudiIngresso();
    EXPECT_EQ(c.fine(), 0);
    EXPECT_EQ(c.errori(), "");
}

// The position of the first line `c` received that holds `parte`; -1 when none.
long ricevutaCon(const ClienteMCP& c, const std::string& parte) {
    const auto& righe = c.righe();
    for (std::size_t i = 0; i < righe.size(); ++i)
        if (!righe[i].inviata && righe[i].testo.find(parte) != std::string::npos) return static_cast<long>(i);
    return -1;
}

const std::string caduta = "Orvanto closed while answering: try again in a moment.";
const std::string listaCambiata = R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})";

TEST_F(AssistenteDueOrvanto, SenzaLAppRispondeLAiutanteUnAzioneLAvviaUccisaSiRiconnette) {
    impostazioni("A", {{"trasferimento.automatico", true}});
    ASSERT_TRUE(accendiConnettore());
    orvantoA().signal(SIGTERM);
    ASSERT_EQ(orvantoA().exitWithin(30s), 0);

    // Absent, with the connector left on: the helper answers alone.
    auto& c = cliente();
    const json inizio = c.inizializza();
    EXPECT_EQ(ClienteMCP::formaNonValida(inizio, "initialize"), "") << inizio;
    EXPECT_EQ(c.chiedi("tools/list")["result"]["tools"], SessioneMCP::elencoAttrezzi());
    const json assente = c.attrezzo("get_status");
    EXPECT_EQ(assente["isError"], true) << assente;
    EXPECT_EQ(assente["structuredContent"]["available"], false) << assente;
    EXPECT_TRUE(copieInstallate().empty()) << "a read tool starts nothing";

    // An action starts it once, and reaches it after one list change.
    const auto accendi = c.chiama("transfer_on");
    const json risposta = c.risposta(accendi, 120s);
    ASSERT_EQ(ClienteMCP::formaNonValida(risposta, "tools/call"), "") << c.trascrizione();
    EXPECT_NE(risposta["result"]["structuredContent"].value("summary", ""), caduta);
    const auto avviate = copieInstallate();
    ASSERT_EQ(avviate.size(), 1u) << "started once";
    const auto notifiche = c.notifiche();
    ASSERT_EQ(notifiche.size(), 1u) << c.trascrizione();
    EXPECT_EQ(notifiche[0].dump(), json::parse(listaCambiata).dump());
    EXPECT_LT(ricevutaCon(c, "notifications/tools/list_changed"), ricevutaCon(c, "\"id\":" + std::to_string(accendi)));
    EXPECT_EQ(c.attrezzo("get_status")["isError"], false) << "the started copy answers";

    // Killed with a read and an action unanswered: both lost, in order.
    ::kill(avviate[0], SIGSTOP);
    const auto azione = c.chiama("extend_screen", {{"name", due_->machines().receiver().computerName}});
    const auto stato = c.chiama("get_status");
    EXPECT_TRUE(c.silenzio(2s)) << "the stopped copy answers nothing";
    ::kill(avviate[0], SIGKILL);
    for (const auto id : {azione, stato}) {
        const auto perso = c.prossimo(30s);
        ASSERT_TRUE(perso) << c.trascrizione();
        EXPECT_EQ((*perso)["id"], id);
        EXPECT_EQ((*perso)["result"]["isError"], true);
        EXPECT_EQ((*perso)["result"]["structuredContent"]["summary"], caduta);
    }
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return copieInstallate().empty(); }, 20s));
    EXPECT_TRUE(fs::exists(socketA())) << "the killed copy leaves its socket behind";

    // Started again by its user: its channel replaces that socket, and the next line reconnects once.
    auto& nuova = due_->startOrvanto(a());
    ASSERT_TRUE(inAscolto(nuova));
    const auto dopo = c.richiedi("ping");
    EXPECT_EQ(c.riga(), listaCambiata);
    EXPECT_EQ(c.risposta(dopo)["result"], json::object());
    EXPECT_EQ(c.attrezzo("get_status")["isError"], false);
    EXPECT_TRUE(c.notifiche().empty());

    // Switched off and gone: an action starts nothing.
    ASSERT_TRUE(spegniConnettore());
    nuova.signal(SIGTERM);
    ASSERT_EQ(nuova.exitWithin(30s), 0);
    // The helper that may not start it offers no actions.
    const json spento = c.risposta(c.chiama("transfer_on"), 60s);
    EXPECT_EQ(spento.value("error", json()).value("message", ""), "Unknown tool: transfer_on") << spento;
    EXPECT_TRUE(c.silenzio(3s));
    EXPECT_TRUE(copieInstallate().empty()) << "nothing started";
    c.chiudiIngresso();
    EXPECT_EQ(c.fine(), 0);
}

struct Malformata {
    const char* nome;
    std::string riga;
    // The reply's id and error code; no reply at all for a null id and no code.
    json id;
    std::optional<int> codice;
    std::string messaggio = "";
};

TEST_F(AssistenteDueOrvanto, RigheMalformateEPiuClientiInsieme) {
    ASSERT_TRUE(accendiConnettore());
    auto& c = cliente("primo");
    c.inizializza();

    const std::vector<Malformata> casi{
        {"nonJson", "{ non è json", nullptr, -32700},
        {"lista", "[]", nullptr, -32600},
        {"utf8NonValido", "{\"jsonrpc\":\"2.0\",\"id\":\"a\xff\xfe b\",\"method\":\"ping\"}", "a\uFFFD\uFFFD b",
         std::nullopt},
        {"idBooleano", R"({"id":true,"jsonrpc":"2.0","method":"ping"})", nullptr, std::nullopt},
        {"dueMiB", std::string(2 * 1024 * 1024, 'x'), nullptr, -32600},
        {"attrezzoIgnoto", R"({"jsonrpc":"2.0","id":"t","method":"tools/call","params":{"name":"non_esiste"}})", "t",
         -32602, "Unknown tool: non_esiste"},
        {"nascosto", R"({"jsonrpc":"2.0","id":"m","method":"tools/call","params":{"name":"become_monitor"}})", "m",
         -32602, "Unknown tool: become_monitor"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        c.mandaRiga(caso.riga);
        if (!caso.id.is_null() || caso.codice) {
            const auto r = c.prossimo(30s);
            ASSERT_TRUE(r) << c.trascrizione();
            EXPECT_EQ((*r)["id"], caso.id);
            if (caso.codice) EXPECT_EQ((*r)["error"]["code"], *caso.codice) << *r;
            else EXPECT_EQ((*r)["result"], json::object()) << *r;
            if (!caso.messaggio.empty()) EXPECT_EQ((*r)["error"]["message"], caso.messaggio);
        }
        // Then a ping is answered next, over the same link.
        const auto id = c.richiedi("ping");
        const auto dopo = c.prossimo(30s);
        ASSERT_TRUE(dopo) << c.trascrizione();
        EXPECT_EQ(*dopo, (json{{"jsonrpc", "2.0"}, {"id", id}, {"result", json::object()}}));
    }
    for (const auto& [lines, massimo] : std::vector<std::pair<json, std::size_t>>{{1e300, 200}, {"7", 50}}) {
        const json registro = c.attrezzo("read_log", {{"lines", lines}});
        EXPECT_EQ(registro["isError"], false) << registro;
        EXPECT_LE(registro["structuredContent"]["lines"].size(), massimo) << lines;
    }

    // Two clients with the same ids, their calls interleaved: each gets its own replies only.
    auto& d = cliente("secondo");
    d.inizializza();
    std::vector<long long> ping, stato;
    for (int i = 0; i < 10; ++i) {
        ping.push_back(c.richiedi("ping"));
        stato.push_back(d.chiama("get_status"));
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(c.risposta(ping[i])["result"], json::object());
        EXPECT_EQ(d.risposta(stato[i])["result"]["isError"], false);
    }
    EXPECT_TRUE(c.silenzio(1s) && d.silenzio(1s)) << "nothing else came";

    // Eight connections held: a ninth helper's requests are each answered once.
    std::vector<ClienteMCP*> folla;
    for (int i = 0; i < 6; ++i) {
        folla.push_back(&cliente("folla-" + std::to_string(i)));
        EXPECT_FALSE(folla.back()->inizializza().is_null());
    }
    auto& nono = cliente("nono");
    const std::vector<long long> chieste = {nono.richiedi("initialize", {{"protocolVersion", "2025-11-25"},
                                                                         {"capabilities", json::object()},
                                                                         {"clientInfo", {{"name", "nono"}}}}),
                                            nono.richiedi("tools/list"), nono.chiama("get_status"),
                                            nono.chiama("transfer_off")};
    for (const auto id : chieste) EXPECT_FALSE(nono.risposta(id, 60s).is_null()) << id;
    // Notifications aside (it may be told of a new link), nothing more comes.
    nono.notifiche();
    EXPECT_TRUE(nono.silenzio(2s)) << "each once\n" << nono.trascrizione();
    lascia(nono);
    for (auto* f : folla) lascia(*f);

    // A client that stops reading after asking several hundred KiB of
    // lists is dropped; the other goes on meanwhile.
    auto& lento = cliente("lento");
    lento.inizializza();
    std::vector<long long> liste;
    for (int i = 0; i < 25; ++i) liste.push_back(lento.richiedi("tools/list"));
    const auto fino = std::chrono::steady_clock::now() + 9s;
    while (std::chrono::steady_clock::now() < fino) EXPECT_EQ(c.chiedi("ping", json(), 10s)["result"], json::object());
    for (const auto id : liste) EXPECT_EQ(lento.risposta(id, 60s)["result"]["tools"].size(), 28u) << id;
    const auto dopo = lento.richiedi("ping");
    EXPECT_EQ(lento.riga(), listaCambiata) << "the application had dropped it";
    EXPECT_EQ(lento.risposta(dopo)["result"], json::object());
}

TEST_F(AssistenteDueOrvanto, OgniAzioneUnSoloRisultatoEGliAvvisiRifiutatiAMano) {
    // The recording programs come first in the sides' PATH (taken from
    // ours); a file manager of the test's answers on A's session bus.
    const ProgrammiCheRegistrano registratori(due_->machines().folder() / "registratori", {"xdg-open", "xdg-email"});
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", registratori.path(path).substr(5).c_str(), 1);
    fileManager_ = a().onSessionBus<TestFileManager1>();
    ASSERT_TRUE(fileManager_->running()) << "the test's file manager did not take its name on " << a().sessionBus();
    // Received in a folder whose name a shell would split and expand.
    const fs::path arrivo = due_->machines().folder() / "A" / "home" / "Arrivi di $USER; 'a' b";
    impostazioni("A", {{"trasferimento.automatico", true}, {"trasferimento.cartella.arrivo", arrivo.string()}});
    impostazioni("B", {{"trasferimento.automatico", true}});
    due_->startOrvanto(b());
    const bool acceso = accendiConnettore();
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(acceso);
    const std::string nomeB = due_->machines().receiver().computerName;
    const std::string no = testo("connettore.azione.no");

    auto& c = cliente("Prova Azioni");
    c.inizializza();
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] { return c.attrezzo("list_macs")["structuredContent"]["screen"].dump().find(nomeB) != std::string::npos; },
        60s));

    // While A's alert waits, the same client's pings and reads are answered; the action's reply comes later.
    const auto estendi = c.chiama("extend_screen", {{"name", nomeB}});
    ASSERT_TRUE(a().control("", no, AccessibleNode::pushButton, 60s)) << c.trascrizione() << a().reader().dump();
    EXPECT_EQ(c.chiedi("ping")["result"], json::object());
    EXPECT_EQ(c.attrezzo("get_status")["isError"], false);
    EXPECT_TRUE(c.risposta(estendi, 0s).is_null()) << "answered before the user";
    ASSERT_TRUE(a().press("", no));
    const json negato = c.risposta(estendi, 30s);
    EXPECT_EQ(negato["result"]["structuredContent"]["result"], "declined") << negato;

    // Every other action once, with valid arguments: one tool result each.
    const fs::path file = due_->machines().folder() / "A" / "home" / "nota.txt";
    std::ofstream(file) << "nota\n";
    const std::map<std::string, json> argomenti{
        {"send_files", {{"paths", {file.string()}}}},     {"control_mac", {{"name", nomeB}}},
        {"set_arrival_folder", {{"folder", "default"}}}, {"set_corner_widget", {{"on", true}}},
        {"set_exit_edge", {{"edge", "left"}}},           {"open_guide", {{"section", "mirror"}}},
    };
    const std::set<std::string> esiti{"done", "already", "not_now", "choose_device", "declined", "no_answer", "busy"};
    std::vector<std::string> chieste;
    // The support mail last, once there is a stopped log to attach.
    std::vector<std::string> ordine(SessioneMCP::nomiAzioni().begin(), SessioneMCP::nomiAzioni().end());
    std::erase(ordine, "prepare_support_email");
    ordine.push_back("prepare_support_email");
    for (const auto& azione : ordine) {
        if (azione == "extend_screen") continue;
        SCOPED_TRACE(azione);
        const auto trovati = argomenti.find(azione);
        const auto id = c.chiama(azione, trovati == argomenti.end() ? json::object() : trovati->second);
        json r;
        bool avviso = false;
        TwoMachines::waitUntil(
            [&] {
                if (!(r = c.risposta(id, 200ms)).is_null()) return true;
                if (!avviso && a().control("", no, AccessibleNode::pushButton, 0s)) avviso = a().press("", no);
                return false;
            },
            90s);
        ASSERT_FALSE(r.is_null()) << c.trascrizione();
        EXPECT_FALSE(r.contains("error")) << r;
        EXPECT_EQ(ClienteMCP::formaNonValida(r, "tools/call"), "") << r;
        EXPECT_TRUE(esiti.contains(r["result"]["structuredContent"].value("result", ""))) << r;
        if (avviso) {
            chieste.push_back(azione);
            EXPECT_EQ(r["result"]["structuredContent"]["result"], "declined") << r;
        }
    }
    std::cout << "asked on A's screen: " << testing::PrintToString(chieste) << "\n";
    EXPECT_TRUE(c.silenzio(2s)) << "one result each";

    // The programs the actions started, each with its own argument vector:
    // the arrival folder handed whole to the opener, the stopped log shown
    // by the file manager, the support mail with that log attached.
    for (const auto& argv : registratori.avvii()) std::cout << "started: " << testing::PrintToString(argv) << "\n";
    EXPECT_EQ(registratori.avviiDi("xdg-open"), (std::vector<std::vector<std::string>>{{arrivo.string()}}));
    const auto mostrati = fileManager_->mostrati(1, 30s);
    ASSERT_EQ(mostrati.size(), 1u) << testing::PrintToString(mostrati);
    const std::string uri = mostrati[0];
    const std::string nomeLog = uri.substr(uri.rfind('/') + 1);
    EXPECT_TRUE(uri.starts_with("file:///") && nomeLog.starts_with("diagnostic-") && nomeLog.ends_with(".log")) << uri;
    const auto mail = registratori.avviiDi("xdg-email");
    ASSERT_EQ(mail.size(), 1u) << testing::PrintToString(registratori.avvii());
    const auto dopo = [&](const std::string& opzione) {
        const auto at = std::find(mail[0].begin(), mail[0].end(), opzione);
        return at != mail[0].end() && at + 1 != mail[0].end() ? *(at + 1) : std::string();
    };
    EXPECT_EQ(mail[0].front(), "--utf8");
    EXPECT_EQ(fs::path(dopo("--attach")).filename(), nomeLog) << testing::PrintToString(mail[0]);
    EXPECT_EQ("file://" + dopo("--attach"), uri);
    EXPECT_EQ(dopo("--subject"), "Orvanto — " + nomeLog);
}

// A full address of the cable's link-local network in `testo`.
bool conIndirizzoIntero(const std::string& testo) {
    static const std::regex indirizzo(R"(169\.254\.[0-9]{1,3}\.[0-9]{1,3})");
    return std::regex_search(testo, indirizzo);
}

TEST_F(AssistenteDueOrvanto, NomiAnonimiUnAliasPerBInOgniLetturaLoStessoDopoSpentoERiacceso) {
    for (const char* utente : {"A", "B"}) impostazioni(utente, {{"trasferimento.automatico", true}});
    due_->startOrvanto(b());
    ASSERT_TRUE(accendiConnettore());
    const std::string nomeB = due_->machines().receiver().computerName;
    auto& c = cliente("Prova Anonimi");
    c.inizializza();
    const auto nomeSchermo = [&] {
        const json schermi = c.attrezzo("list_macs")["structuredContent"]["screen"].value("devices", json::array());
        return schermi.empty() ? std::string() : schermi[0].value("name", "");
    };
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return nomeSchermo() == nomeB; }, 60s)) << c.trascrizione();

    // Its user switches anonymous names on, and off, and on, in the permissions section.
    const auto interruttore = [&] {
        if (auto aperta = apriAssistenti(a(), "connettore.scheda.permessi"); !aperta) return aperta;
        return clicca(testo("connettore.ai.anonimi.titolo"));
    };
    const auto letture = [&] {
        std::string tutto;
        for (const char* attrezzo : {"get_status", "list_macs", "read_log", "diagnose"}) tutto += c.attrezzo(attrezzo).dump();
        return tutto;
    };

    const std::string chiare = letture();
    EXPECT_NE(chiare.find(nomeB), std::string::npos);
    EXPECT_TRUE(conIndirizzoIntero(chiare)) << "named, the reads show the cable's addresses: " << chiare;

    ASSERT_TRUE(interruttore());
    std::string alias;
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return (alias = nomeSchermo()) != nomeB && !alias.empty(); }, 20s));
    const std::string anonime = letture();
    EXPECT_EQ(anonime.find(nomeB), std::string::npos) << anonime;
    EXPECT_NE(anonime.find(alias), std::string::npos);
    EXPECT_FALSE(conIndirizzoIntero(anonime)) << "addresses are cut: " << anonime;

    ASSERT_TRUE(interruttore());
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return nomeSchermo() == nomeB; }, 20s)) << "switched off, the name";
    ASSERT_TRUE(interruttore());
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return nomeSchermo() == alias; }, 20s)) << "switched on again, the same alias";
    EXPECT_EQ(letture().find(nomeB), std::string::npos);
}

} // namespace
