// An assistant on machine A drives both machines through `orvanto-mcp`, as an
// MCP client starts it: A's actions confirmed on A's screen (its alert read
// through A's accessibility bus, pressed by XTest) and carried out between A
// and B, B's user allowing on B's screen; the connector, Lockdown and
// anonymity switched by A's user in A's windows while the client waits; A
// started by the helper, and A killed under it.

#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "support/ChildProcess.hpp"
#include "support/ClienteMCP.hpp"
#include "support/DueOrvantoProva.hpp"
#include "support/FinestraAssistenti.hpp"
#include "support/PrefissoDiProva.hpp"
#include "support/ProcessiDelProgramma.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/TestoByte.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The name the client announces in its initialize.
constexpr const char* nomeCliente = "Prova a due";

std::string testo(std::string_view chiave) {
    return L10n::text(chiave);
}

// Whether the environment of the process `pid` holds `variabile`.
bool nelSuoAmbiente(pid_t pid, const std::string& variabile) {
    std::istringstream righe(readFile(fs::path("/proc") / std::to_string(pid) / "environ"));
    for (std::string v; std::getline(righe, v, '\0');)
        if (v == variabile) return true;
    return false;
}

// An action's word for its outcome ("done", "not_now", ...).
std::string parola(const json& esito) {
    return esito.contains("structuredContent") ? esito["structuredContent"].value("result", "") : "";
}
// A tool result's text, as the client shows it.
std::string testoDi(const json& esito) {
    return esito.contains("content") && !esito["content"].empty() ? esito["content"][0].value("text", "")
                                                                  : "";
}

// The text a node of `lato`'s desktop holds (its accessibility Text), empty
// when it cannot be read.
std::string testoDelNodo(SideDesktop& lato, const AccessibleNode& nodo) {
    std::string indirizzo;
    for (const auto& v : lato.environment())
        if (v.starts_with("DBUS_SESSION_BUS_ADDRESS=")) indirizzo = v.substr(v.find('=') + 1);
    std::string perche;
    sd_bus* bus = AccessibilityReader::openAccessibilityBus(indirizzo, 10s, perche);
    if (!bus) return {};
    std::string letto;
    sd_bus_message* risposta = nullptr;
    if (sd_bus_call_method(bus, nodo.bus.c_str(), nodo.path.c_str(), "org.a11y.atspi.Text", "GetText",
                           nullptr, &risposta, "ii", 0, -1) >= 0) {
        const char* t = nullptr;
        if (sd_bus_message_read(risposta, "s", &t) >= 0 && t) letto = t;
    }
    sd_bus_message_unref(risposta);
    sd_bus_flush_close_unref(bus);
    return letto;
}

// As the accessibility bus numbers them: the role of a menu's entry (and
// of a menu bar's), of a multi-line text, and a switch's checked state.
constexpr std::uint32_t menuItem = 35;
constexpr std::uint32_t testoRole = 61;
constexpr int checkedState = 4;

// The helper's own text for a call the application dropped (its built-in English one).
const std::string caduta = "Orvanto closed while answering: try again in a moment.";

class AssistenteDueMacchine : public DueOrvantoProva {
  protected:
    void SetUp() override {
        DueOrvantoProva::SetUp();
        if (IsSkipped()) return;
        prefisso_ = &PrefissoDiProva::condiviso(ORVANTO_BUILD_DIR, CMAKE_COMMAND);
        ASSERT_TRUE(prefisso_->ready()) << prefisso_->failure();
        due_->useExecutable(prefisso_->orvanto().string());
        // File transfer on by itself on both sides, on the cable that joins them.
        imposta("B", {{"trasferimento.automatico", true}});
        imposta("A", {{"trasferimento.automatico", true}});
    }
    void raccontaAltro() override {
        if (cliente_) std::cout << "--- the client's transcript\n" << cliente_->trascrizione() << "\n";
        std::error_code errore;
        // An orvanto the helper started writes only its own log file.
        for (const auto& voce :
             fs::recursive_directory_iterator(due_->machines().folder() / "A" / "state", errore))
            if (voce.path().extension() == ".log")
                std::cout << "--- " << voce.path() << "\n" << readFile(voce.path()) << "\n";
    }
    void rilascia() override {
        cliente_.reset();
        // An orvanto the helper started is nobody's child here.
        for (const pid_t pid : avviatiDalConnettore())
            ::kill(pid, SIGKILL);
    }

    fs::path casa(const std::string& utente) { return due_->machines().folder() / utente / "home"; }
    std::string nomeB() { return due_->machines().receiver().computerName; }
    fs::path fileImpostazioni(const std::string& utente) {
        return due_->machines().folder() / utente / "config" / "orvanto" /
               Defaults::fileNameForSuite(Defaults::standardSuiteName);
    }

    // `valori` stored in `utente`'s settings before its orvanto starts.
    void imposta(const std::string& utente, const json& valori) {
        const auto file = fileImpostazioni(utente);
        fs::create_directories(file.parent_path());
        json tutti = fs::exists(file) ? json::parse(readFile(file), nullptr, false) : json::object();
        if (!tutti.is_object()) tutti = json::object();
        tutti.update(valori);
        std::ofstream(file) << tutti.dump() << "\n";
    }

    // The orvanto processes running for A's user that the helper started.
    std::vector<pid_t> avviatiDalConnettore() {
        if (!prefisso_) return {};
        std::vector<pid_t> diA;
        if (MachineProcess* suo = due_ ? due_->orvanto(a()) : nullptr; suo && suo->running())
            diA.push_back(suo->pid());
        auto suoi = processiDi(prefisso_->orvanto(), diA);
        std::erase_if(suoi, [&](pid_t pid) { return !nelSuoAmbiente(pid, "HOME=" + casa("A").string()); });
        return suoi;
    }

    // The client on A: the prefix's helper started in A's namespace as the
    // JSON snippet says (the command, no arguments, A's environment), initialized.
    ClienteMCP& cliente() {
        if (!cliente_) {
            cliente_ =
                std::make_unique<ClienteMCP>(TwoMachines::enter(due_->machines().sender()),
                                             prefisso_->mcp().string(), a().environment(), nomeCliente);
            EXPECT_TRUE(cliente_->inizializza().is_object()) << cliente_->trascrizione();
        }
        return *cliente_;
    }
    // A tool's result, once it comes; null when it does not.
    json esito(long long id, std::chrono::steady_clock::duration limite = 60s) {
        const json r = cliente().risposta(id, limite);
        return r.is_object() && r.contains("result") ? r["result"] : json();
    }

    // A with the connector on and B, both started; A's client lists B for
    // `funzione` once the engines have found each other.
    void entrambi(const std::string& funzione) {
        imposta("A", {{"connettore.assistenti", true}});
        due_->startOrvanto(a());
        due_->startOrvanto(b());
        ASSERT_TRUE(a().window("Orvanto", 60s)) << a().reader().dump();
        ASSERT_TRUE(b().window("Orvanto", 60s)) << b().reader().dump();
        ASSERT_TRUE(elenca(funzione, nomeB())) << cliente().trascrizione();
    }

    // Calls list_macs until `nome` is listed under `funzione` (the engines
    // find each other on their own time).
    bool elenca(const std::string& funzione, const std::string& nome) {
        return TwoMachines::waitUntil(
            [&] {
                const json r = cliente().attrezzo("list_macs");
                if (!r.is_object()) return false;
                for (const auto& mac : r["structuredContent"][funzione].value("macs", json::array()))
                    if (mac.value("name", "") == nome) return true;
                return false;
            },
            120s);
    }

    // A's alert titled `titolo`, once it shows: its nodes, itself first.
    std::vector<AccessibleNode> avviso(const std::string& titolo,
                                       std::chrono::steady_clock::duration limite = 30s) {
        std::vector<AccessibleNode> trovato;
        TwoMachines::waitUntil(
            [&] {
                const auto finestre = a().reader().windows(titolo);
                if (!finestre.empty()) trovato = finestre.front();
                return !trovato.empty();
            },
            limite);
        return trovato;
    }
    // Whether the window titled `titolo` has gone from `lato` within `limite`.
    static bool chiuso(SideDesktop& lato, const std::string& titolo,
                       std::chrono::steady_clock::duration limite = 15s) {
        return TwoMachines::waitUntil([&] { return lato.reader().windows(titolo).empty(); }, limite);
    }
    // Whether any window of A's is an assistant's alert (its title quotes the client).
    bool unAvviso() {
        for (const auto& f : a().reader().windows(""))
            if (f.front().name.starts_with(citazione(nomeCliente))) return true;
        return false;
    }

    // A's send_files of `percorsi` to B, its alert on A's screen: its id.
    long long mandaConAvviso(const std::vector<fs::path>& percorsi, const std::string& titolo) {
        json elenco = json::array();
        for (const auto& p : percorsi)
            elenco.push_back(p.string());
        const long long id = cliente().chiama("send_files", {{"paths", elenco}, {"to", nomeB()}});
        EXPECT_FALSE(avviso(titolo).empty()) << a().reader().dump() << cliente().trascrizione();
        return id;
    }
    // The title of the alert for sending `conta` to B.
    std::string titoloManda(const std::string& conta) {
        return L10n::format("connettore.azione.manda.titolo", {citazione(nomeCliente), conta, nomeB()});
    }
    // A file of A's user holding its name.
    fs::path unFile(const std::string& nome) {
        const auto file = casa("A") / "Da inviare" / nome;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << nome << "\n";
        return file;
    }

    // A's user quits A from its menu: the start window's application menu, then its quit entry.
    ::testing::AssertionResult esciDalMenu() {
        const std::string app = testo("common.app_name");
        const auto menu = a().reader().waitFor(
            [&](const AccessibleNode& n) {
                return n.depth > 2 && n.name == app && n.role == menuItem && n.showing();
            },
            30s);
        if (!menu) return ::testing::AssertionFailure() << "no application menu\n" << a().reader().dump();
        a().click(*menu);
        const std::string esci = L10n::format("mainmenu.quit_format", {app});
        const auto voce = a().reader().waitFor(
            [&](const AccessibleNode& n) { return n.name == esci && n.role == menuItem && n.showing(); },
            15s);
        if (!voce)
            return ::testing::AssertionFailure() << "no \"" << esci << "\" in the menu\n"
                                                 << a().reader().dump();
        a().click(*voce);
        if (!orvantoA().exitWithin(30s)) return ::testing::AssertionFailure() << "A did not quit";
        return ::testing::AssertionSuccess();
    }

    PrefissoDiProva* prefisso_ = nullptr;
    std::unique_ptr<ClienteMCP> cliente_;
};

TEST_F(AssistenteDueMacchine, KilledWithASendFilesAlertOpenTheCallGetsTheHelpersLostResult) {
    ASSERT_NO_FATAL_FAILURE(entrambi("file_transfer"));
    const long long id =
        mandaConAvviso({unFile("nota.txt")}, titoloManda(testo("connettore.azione.conta.file.uno")));
    orvantoA().signal(SIGKILL);
    const json r = esito(id, 30s);
    ASSERT_TRUE(r.is_object()) << cliente().trascrizione();
    EXPECT_EQ(testoDi(r), caduta);
    EXPECT_EQ(r.value("isError", false), true);
}

TEST_F(AssistenteDueMacchine,
       TheConnectorSwitchedOffWhileAnAlertWaitsClosesItAndLaterActionsAreAnsweredLocally) {
    ASSERT_NO_FATAL_FAILURE(entrambi("file_transfer"));
    ASSERT_TRUE(apriAssistenti(a(), "connettore.scheda.ai"));
    const std::string titolo = titoloManda(testo("connettore.azione.conta.file.uno"));
    const long long id = mandaConAvviso({unFile("nota.txt")}, titolo);
    ASSERT_TRUE(cliccaControllo(a(), testo("connettore.ai.interruttore")));
    EXPECT_TRUE(chiuso(a(), titolo)) << a().reader().dump();
    const json r = esito(id, 30s);
    ASSERT_TRUE(r.is_object()) << cliente().trascrizione();
    EXPECT_EQ(parola(r), "not_now");
    EXPECT_EQ(testoDi(r), testo("connettore.azione.spento"));

    const json locale =
        cliente().risposta(cliente().chiama("send_files", {{"paths", {unFile("altra.txt").string()}}}));
    EXPECT_EQ(locale.value("error", json::object()).value("message", ""), "Unknown tool: send_files")
        << cliente().trascrizione();
    EXPECT_FALSE(TwoMachines::waitUntil([&] { return !avviatiDalConnettore().empty(); }, 30s))
        << "the helper started an orvanto with the connector off";
}

TEST_F(AssistenteDueMacchine, LockdownSwitchedOnWhileAnAlertWaitsTurnsItsYesAndEveryLaterActionIntoNotNow) {
    ASSERT_NO_FATAL_FAILURE(entrambi("file_transfer"));
    const std::string titolo = titoloManda(testo("connettore.azione.conta.file.uno"));
    const long long id = mandaConAvviso({unFile("nota.txt")}, titolo);
    ASSERT_TRUE(cliccaControllo(a(), testo("lockdown.name")));
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            const auto acceso = a().control("Orvanto", testo("lockdown.name"), AccessibleNode::checkBox, 0s);
            return acceso && ((acceso->states >> checkedState) & 1u);
        },
        15s))
        << "Lockdown did not switch on\n"
        << a().reader().dump();
    ASSERT_TRUE(a().press(titolo, testo("connettore.azione.manda.si"), 10s)) << a().reader().dump();
    const json r = esito(id, 30s);
    ASSERT_TRUE(r.is_object()) << cliente().trascrizione();
    EXPECT_EQ(parola(r), "not_now");
    EXPECT_EQ(testoDi(r), testo("connettore.rifiuto.lockdown"));
    std::error_code nessuna;
    EXPECT_TRUE(fs::is_empty(casa("B") / "Orvanto" / "Received", nessuna) || nessuna)
        << "something reached B";

    for (const auto& [attrezzo, argomenti] :
         std::vector<std::pair<std::string, json>>{{"send_files", {{"paths", {unFile("dopo.txt").string()}}}},
                                                   {"set_exit_edge", {{"edge", "left"}}},
                                                   {"control_mac", {{"name", nomeB()}}}}) {
        const json dopo = esito(cliente().chiama(attrezzo, argomenti), 30s);
        EXPECT_EQ(parola(dopo), "not_now") << attrezzo << "\n" << cliente().trascrizione();
        EXPECT_EQ(testoDi(dopo), testo("connettore.rifiuto.lockdown")) << attrezzo;
        EXPECT_FALSE(unAvviso()) << attrezzo << " showed an alert\n" << a().reader().dump();
    }
    const json stato = cliente().attrezzo("get_status");
    EXPECT_EQ(stato.value("isError", true), false) << cliente().trascrizione();
}

// The quit A is started by the helper for an action: it serves its socket
// before the ping written right after the call is answered, and shows its
// alert, B found by then however young A's discovery was when the call came.
TEST_F(AssistenteDueMacchine,
       ASendFilesCallStartsTheQuitAppWhichServesBeforeThePingIsAnsweredAndShowsItsAlert) {
    due_->startOrvanto(b());
    due_->startOrvanto(a());
    ASSERT_TRUE(apriAssistenti(a(), "connettore.scheda.ai"));
    ASSERT_TRUE(cliccaControllo(a(), testo("connettore.ai.interruttore")));
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            return readFile(fileImpostazioni("A")).find(prefisso_->orvanto().string()) != std::string::npos;
        },
        15s))
        << readFile(fileImpostazioni("A"));
    ASSERT_TRUE(esciDalMenu());
    ASSERT_TRUE(avviatiDalConnettore().empty());

    auto& c = cliente();
    const std::string titolo = titoloManda(testo("connettore.azione.conta.file.uno"));
    const long long manda =
        c.chiama("send_files", {{"paths", {unFile("nota.txt").string()}}, {"to", nomeB()}});
    const auto chiamata = c.righe().back().quando;
    const long long ping = c.richiedi("ping");
    ASSERT_TRUE(c.risposta(ping, 60s).is_object()) << c.trascrizione();
    const auto& righe = c.righe();
    const auto cambiata = std::find_if(righe.begin(), righe.end(), [](const ClienteMCP::Riga& r) {
        return !r.inviata && r.testo.find("notifications/tools/list_changed") != std::string::npos;
    });
    const auto risposta = std::find_if(righe.begin(), righe.end(), [&](const ClienteMCP::Riga& r) {
        const json m = json::parse(r.testo, nullptr, false);
        return !r.inviata && m.is_object() && m.value("id", json()) == ping;
    });
    ASSERT_NE(cambiata, righe.end()) << c.trascrizione();
    EXPECT_LT(cambiata - righe.begin(), risposta - righe.begin()) << c.trascrizione();
    std::cout << "from the call to A's socket serving (its list_changed): "
              << std::chrono::duration_cast<std::chrono::milliseconds>(cambiata->quando - chiamata).count()
              << " ms, the helper's bound 20000 ms\n";
    EXPECT_EQ(avviatiDalConnettore().size(), 1u);

    EXPECT_FALSE(avviso(titolo, 60s).empty()) << a().reader().dump() << c.trascrizione();
    EXPECT_FALSE(c.risposta(manda, 0s).is_object()) << "answered before its alert\n" << c.trascrizione();
}

TEST_F(AssistenteDueMacchine,
       TwoFilesAndAFolderSentToBShowWhatGoesAskOnBAndArriveWholeAndAutomaticModeStillAsks) {
    ASSERT_NO_FATAL_FAILURE(entrambi("file_transfer"));
    const fs::path uno = unFile("uno.txt");
    const fs::path due = casa("A") / "Da inviare" / "due.bin";
    {
        std::ofstream fuori(due, std::ios::binary);
        for (int i = 0; i < 300000; ++i)
            fuori.put(static_cast<char>(i * 7 % 251));
    }
    const fs::path cartella = casa("A") / "Da inviare" / "cartella";
    fs::create_directories(cartella / "sotto");
    std::ofstream(cartella / "a.txt") << "alfa\n";
    std::ofstream(cartella / "sotto" / "b.txt") << "beta beta\n";
    const auto misura = [](const fs::path& p) { return static_cast<std::int64_t>(fs::file_size(p)); };
    const std::int64_t dentro = misura(cartella / "a.txt") + misura(cartella / "sotto" / "b.txt");
    const std::int64_t totale = misura(uno) + misura(due) + dentro;

    const std::string conta = L10n::format("connettore.azione.conta.e",
                                           {L10n::format("connettore.azione.conta.file", {std::string("2")}),
                                            testo("connettore.azione.conta.cartella.uno")});
    const std::string titolo = titoloManda(conta);
    const long long id = mandaConAvviso({uno, due, cartella}, titolo);
    const auto nodi = avviso(titolo);
    const std::string corpo = L10n::format("connettore.azione.manda.testo", {testoByte(totale)}) + "\n\n" +
                              "\u2022 ~/Da inviare/uno.txt  (" + testoByte(misura(uno)) + ")\n" +
                              "\u2022 ~/Da inviare/due.bin  (" + testoByte(misura(due)) + ")\n" +
                              "\u2022 ~/Da inviare/cartella  (" + testoByte(dentro) + ")";
    const auto ha = [&](const std::string& nome, std::uint32_t ruolo) {
        return std::any_of(nodi.begin(), nodi.end(),
                           [&](const AccessibleNode& n) { return n.name == nome && n.role == ruolo; });
    };
    EXPECT_TRUE(ha(corpo, AccessibleNode::label)) << "no body\n" << corpo << "\n" << a().reader().dump();
    EXPECT_TRUE(ha(testo("connettore.azione.manda.si"), AccessibleNode::pushButton));
    EXPECT_TRUE(ha(testo("connettore.azione.no"), AccessibleNode::pushButton));
    EXPECT_FALSE(ha(testo("connettore.azione.consenti.sempre"), AccessibleNode::pushButton));

    ASSERT_TRUE(a().press(titolo, testo("connettore.azione.manda.si"), 10s)) << a().reader().dump();
    const json r = esito(id, 60s);
    ASSERT_TRUE(r.is_object()) << cliente().trascrizione();
    EXPECT_EQ(parola(r), "done") << cliente().trascrizione();
    const json dati = r.value("structuredContent", json::object());
    EXPECT_EQ(dati.value("queued", 0), 3);
    EXPECT_EQ(dati.value("to", ""), nomeB());
    EXPECT_EQ(dati.value("total_bytes", std::int64_t(0)), totale);

    // B's question lapses in seconds, so B's user answers it first.
    const std::string finestraFile = testo("ft.window.title");
    ASSERT_EQ(b().digits(finestraFile, 60s).size(), 6u) << b().reader().dump();
    ASSERT_TRUE(b().press(finestraFile, testo("pc.pair.once"), 10s)) << b().reader().dump();

    // The newest line of A's activity section, on top, says so.
    ASSERT_TRUE(apriAssistenti(a(), "connettore.scheda.registro"));
    const std::string riga = L10n::format("connettore.registro.ai.fatto",
                                          {std::string(nomeCliente), testo("connettore.azione.send_files")});
    std::string registro;
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] {
            const auto nodo = a().reader().waitFor(
                [&](const AccessibleNode& n) {
                    return n.depth > 2 && n.name == testo("connettore.scheda.registro") &&
                           n.role == testoRole && n.showing();
                },
                5s);
            registro = nodo ? testoDelNodo(a(), *nodo) : "";
            std::string prima = registro.substr(0, registro.find('\n'));
            prima = prima.substr(0, prima.find("\u2029"));
            return prima.ends_with(riga);
        },
        15s))
        << "the activity section begins\n"
        << registro.substr(0, 400);

    const fs::path arrivo = casa("B") / "Orvanto" / "Received";
    const std::vector<std::pair<fs::path, fs::path>> coppie = {
        {uno, arrivo / "uno.txt"},
        {due, arrivo / "due.bin"},
        {cartella / "a.txt", arrivo / "cartella" / "a.txt"},
        {cartella / "sotto" / "b.txt", arrivo / "cartella" / "sotto" / "b.txt"}};
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] {
            return std::all_of(coppie.begin(), coppie.end(), [](const auto& c) {
                std::error_code e;
                return fs::exists(c.second, e) && readFile(c.first) == readFile(c.second);
            });
        },
        120s))
        << "B's arrival folder does not hold the items byte for byte";

    // Automatic mode, switched on through its warning sheet, still asks before sending.
    ASSERT_TRUE(apriAssistenti(a(), "connettore.scheda.permessi"));
    ASSERT_TRUE(cliccaControllo(a(), testo("connettore.ai.auto")));
    ASSERT_TRUE(a().press("", testo("connettore.ai.auto.avviso.si"), 10s)) << a().reader().dump();
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            const json tutte = json::parse(readFile(fileImpostazioni("A")), nullptr, false);
            return tutte.is_object() && tutte.value("connettore.ai.automatico", false);
        },
        15s));
    const std::string unoSolo = titoloManda(testo("connettore.azione.conta.file.uno"));
    const long long ancora = mandaConAvviso({unFile("ancora.txt")}, unoSolo);
    ASSERT_TRUE(a().press(unoSolo, testo("connettore.azione.no"), 10s)) << a().reader().dump();
    EXPECT_EQ(parola(esito(ancora, 30s)), "declined") << cliente().trascrizione();
}

// B's digits in no line the client read.
::testing::AssertionResult senzaCifre(const ClienteMCP& c, const std::string& cifre) {
    for (const auto& r : c.righe())
        if (!r.inviata && r.testo.find(cifre) != std::string::npos)
            return ::testing::AssertionFailure() << "the client read " << cifre << ": " << r.testo;
    return ::testing::AssertionSuccess();
}

TEST_F(AssistenteDueMacchine,
       ControlMacAllowedOnBothSidesCommandsBAndStopControlAllowedAlwaysEndsItOnceThenAlready) {
    ASSERT_NO_FATAL_FAILURE(entrambi("mouse_keyboard"));
    const std::string titolo =
        L10n::format("connettore.azione.comanda.titolo", {citazione(nomeCliente), nomeB()});
    const long long id = cliente().chiama("control_mac", {{"name", nomeB()}});
    const auto nodi = avviso(titolo);
    ASSERT_FALSE(nodi.empty()) << a().reader().dump() << cliente().trascrizione();
    EXPECT_FALSE(std::any_of(nodi.begin(), nodi.end(), [](const AccessibleNode& n) {
        return n.name == testo("connettore.azione.consenti.sempre");
    })) << "control_mac offers to allow always";
    ASSERT_TRUE(a().press(titolo, testo("connettore.azione.comanda.si"), 10s)) << a().reader().dump();
    const json r = esito(id, 60s);
    EXPECT_EQ(parola(r), "done") << cliente().trascrizione();
    EXPECT_EQ(testoDi(r), L10n::format("connettore.azione.fatto.comanda", {nomeB()}));

    const std::string controllo = testo("pc.window.title");
    const std::string cifre = b().digits(controllo, 60s);
    ASSERT_EQ(cifre.size(), 6u) << b().reader().dump();
    ASSERT_TRUE(b().press(controllo, testo("pc.pair.once"), 10s)) << b().reader().dump();
    const auto comanda = [&] {
        const json stato = cliente().attrezzo("get_status");
        const json mk = stato.is_object() ? stato["structuredContent"].value("mouse_keyboard", json::object())
                                          : json::object();
        return mk.value("state", "") == "controlling" && mk.value("mac", "") == nomeB();
    };
    EXPECT_TRUE(TwoMachines::waitUntil(comanda, 60s)) << cliente().trascrizione();
    EXPECT_TRUE(senzaCifre(cliente(), cifre));

    const std::string ferma = L10n::format("connettore.azione.chiede",
                                           {citazione(nomeCliente), testo("connettore.azione.stop_control")});
    const long long stop = cliente().chiama("stop_control");
    ASSERT_FALSE(avviso(ferma).empty()) << a().reader().dump() << cliente().trascrizione();
    ASSERT_TRUE(a().press(ferma, testo("connettore.azione.consenti.sempre"), 10s)) << a().reader().dump();
    const json fermato = esito(stop, 30s);
    EXPECT_EQ(parola(fermato), "done") << cliente().trascrizione();
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return !comanda(); }, 30s)) << cliente().trascrizione();
    // B was commanded by A, and hears the link close.
    const std::string logB = orvantoB().log();
    const auto comandato =
        logB.find(L10n::format("pcl.ora.comanda.questo.mac", {due_->machines().sender().computerName}));
    ASSERT_NE(comandato, std::string::npos) << logB;
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] {
            return orvantoB().log().find(testo("pcl.collegamento.chiuso"), comandato) != std::string::npos;
        },
        30s))
        << orvantoB().log();

    const long long ancora = cliente().chiama("stop_control");
    const json gia = esito(ancora, 30s);
    EXPECT_EQ(parola(gia), "already") << cliente().trascrizione();
    EXPECT_FALSE(unAvviso()) << a().reader().dump();
}

TEST_F(AssistenteDueMacchine, WithAnonymousNamesBIsMac1EverywhereTheClientReadsAndControlMacMac1ReachesB) {
    ASSERT_NO_FATAL_FAILURE(entrambi("mouse_keyboard"));
    ASSERT_TRUE(apriAssistenti(a(), "connettore.scheda.permessi"));
    ASSERT_TRUE(cliccaControllo(a(), testo("connettore.ai.anonimi.titolo")));
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            const json tutte = json::parse(readFile(fileImpostazioni("A")), nullptr, false);
            return tutte.is_object() && tutte.value("connettore.anonimi", false);
        },
        15s));
    const std::size_t dalCambio = cliente().righe().size();

    const json elenco = cliente().attrezzo("list_macs");
    ASSERT_TRUE(elenco.is_object()) << cliente().trascrizione();
    const json macs = elenco["structuredContent"]["mouse_keyboard"].value("macs", json::array());
    ASSERT_EQ(macs.size(), 1u) << elenco.dump();
    EXPECT_EQ(macs[0].value("name", ""), "Mac 1");
    EXPECT_NE(testoDi(elenco).find(citazione("Mac 1")), std::string::npos) << testoDi(elenco);

    const long long id = cliente().chiama("control_mac", {{"name", "Mac 1"}});
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return unAvviso(); }, 30s)) << a().reader().dump();
    std::string titolo;
    for (const auto& f : a().reader().windows(""))
        if (f.front().name.starts_with(citazione(nomeCliente))) titolo = f.front().name;
    ASSERT_TRUE(a().press(titolo, testo("connettore.azione.comanda.si"), 10s)) << a().reader().dump();
    EXPECT_EQ(parola(esito(id, 60s)), "done") << cliente().trascrizione();
    const std::string controllo = testo("pc.window.title");
    const std::string cifre = b().digits(controllo, 60s);
    ASSERT_EQ(cifre.size(), 6u) << b().reader().dump();
    ASSERT_TRUE(b().press(controllo, testo("pc.pair.once"), 10s)) << b().reader().dump();
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] {
            const json stato = cliente().attrezzo("get_status");
            return stato.is_object() &&
                   stato["structuredContent"].value("mouse_keyboard", json::object()).value("mac", "") ==
                       "Mac 1";
        },
        60s))
        << cliente().trascrizione();

    const auto& b = due_->machines().receiver();
    for (std::size_t i = dalCambio; i < cliente().righe().size(); ++i) {
        const auto& r = cliente().righe()[i];
        if (r.inviata) continue;
        for (const std::string& vero : {b.computerName, b.hostName, b.address})
            EXPECT_EQ(r.testo.find(vero), std::string::npos) << "the client read " << vero << ": " << r.testo;
    }
}

} // namespace
} // namespace orvanto
