// An assistant and outside commands on two machines, A running the
// installed `orvanto` (PrefissoDiProva) beside B: the copy of the helper a
// desktop client keeps in its extensions folder, orvanto:// links that
// extend A onto B, and the support mail with the diagnostic log an
// assistant started. The client is ClienteMCP in A's namespace; A's PATH
// starts with a recording `xdg-email` (ProgrammiCheRegistrano).
//
// On a failure both logs, screens and accessibility trees are kept, and the
// clients' transcripts are printed.

#include "foundation/network/TipoCollegamento.hpp"
#include "platform/localsocket/PeerCheck.hpp"
#include "support/ClienteMCP.hpp"
#include "support/DueOrvantoProva.hpp"
#include "support/FinestraAssistenti.hpp"
#include "support/PrefissoDiProva.hpp"
#include "support/ProgrammiCheRegistrano.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

// The value at `dove` in a tool's result, `altrimenti` where there is none.
template <typename T>
T dato(const json& risultato, const char* dove, T altrimenti) {
    const json::json_pointer puntatore(dove);
    return risultato.is_object() && risultato.contains(puntatore) && !risultato[puntatore].is_null()
               ? risultato[puntatore].get<T>()
               : altrimenti;
}
std::string dato(const json& risultato, const char* dove, const char* altrimenti) {
    return dato<std::string>(risultato, dove, altrimenti);
}

void scriviEseguibile(const fs::path& file, const std::string& testo) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << testo;
    ::chmod(file.c_str(), 0755);
}

class ComandiEsterniDueMacchine : public DueOrvantoProva {
  protected:
    void SetUp() override {
        prefisso_ = &PrefissoDiProva::condiviso(ORVANTO_BUILD_DIR, CMAKE_COMMAND);
        DueOrvantoProva::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(prefisso_->ready()) << prefisso_->failure();
        // Mails are recorded, never sent.
        registratori_ = std::make_unique<ProgrammiCheRegistrano>(attrezzi(), std::vector<std::string>{"xdg-email"});
    }

    void raccontaAltro() override {
        for (const auto& c : clienti_)
            std::cout << "--- " << c->nome() << "'s transcript\n"
                      << c->trascrizione() << "--- its standard error\n"
                      << c->errori() << "\n";
        if (orvantoA_) std::cout << "--- A's installed orvanto\n" << orvantoA_->log() << "\n";
    }
    void rilascia() override {
        clienti_.clear();
        lanci_.clear();
        orvantoA_.reset();
    }

    fs::path cartella() const { return due_->machines().folder(); }
    fs::path attrezzi() const { return cartella() / "A-attrezzi"; }
    fs::path casaA() const { return cartella() / "A" / "home"; }
    fs::path impostazioniA() { return a().configHome() / "orvanto" / "com%2Enorvel%2Eorvanto.json"; }

    // A's settings before its first start: its user has seen the guide.
    void impostaA(json valori) {
        valori["guida.4_0.mostrata"] = true;
        fs::create_directories(impostazioniA().parent_path());
        std::ofstream(impostazioniA()) << valori.dump();
    }

    // A's environment as its user has it: the recording programs first in
    // PATH, the logs under the home folder as by default.
    std::vector<std::string> ambienteA() {
        auto ambiente = a().environment();
        for (auto& v : ambiente) {
            if (v.starts_with("PATH=")) v = "PATH=" + attrezzi().string() + ":" + v.substr(5);
            if (v.starts_with("XDG_STATE_HOME=")) v = "XDG_STATE_HOME=" + (casaA() / ".local/state").string();
        }
        return ambiente;
    }

    // The installed `orvanto` on A as its user starts it, with `argomenti`.
    std::unique_ptr<MachineProcess> lanciaA(const std::vector<std::string>& argomenti, const std::string& log) {
        auto argv = TwoMachines::enter(due_->machines().sender());
        argv.push_back(prefisso_->orvanto().string());
        argv.insert(argv.end(), argomenti.begin(), argomenti.end());
        return std::make_unique<MachineProcess>(argv, ambienteA(), cartella() / ("A-" + log + ".log"));
    }
    MachineProcess& avviaA() {
        orvantoA_ = lanciaA({}, "orvanto-installato");
        return *orvantoA_;
    }
    // A second launch with a link, as `orvanto 'orvanto://…'` in A's terminal:
    // it hands the link over to the running copy and ends.
    ::testing::AssertionResult link(const std::string& indirizzo) {
        auto& lancio = lanci_.emplace_back(lanciaA({indirizzo}, "link-" + std::to_string(lanci_.size() + 1)));
        const auto fine = lancio->exitWithin(30s);
        if (!fine) return ::testing::AssertionFailure() << "orvanto " << indirizzo << " did not end";
        if (*fine != 0) return ::testing::AssertionFailure() << "orvanto " << indirizzo << " ended with " << *fine;
        return ::testing::AssertionSuccess();
    }

    // A client in A's namespace starting `programma`, initialised.
    ClienteMCP& cliente(const fs::path& programma, const std::string& nome = "cliente-di-prova") {
        auto& c = clienti_.emplace_back(std::make_unique<ClienteMCP>(TwoMachines::enter(due_->machines().sender()),
                                                                     programma.string(), ambienteA(), nome));
        EXPECT_FALSE(c->inizializza().is_null()) << "no initialize reply";
        return *c;
    }

    // A's connector serving on its socket.
    bool servito() const {
        return TwoMachines::waitUntil(
            [&] { return fs::exists(cartella() / "A" / "run" / "orvanto" / "connettore.sock"); }, 60s);
    }

    // Whether A's log shows `testo` within `limite`, from `da` on.
    bool aScrive(const std::string& testo, std::size_t da = 0, std::chrono::seconds limite = 30s) const {
        return TwoMachines::waitUntil([&] { return orvantoA_->log().find(testo, da) != std::string::npos; },
                                      limite);
    }

    // The tool result of `attrezzo` called while an alert on A is allowed by a hand.
    json consentito(ClienteMCP& c, const std::string& attrezzo, const json& argomenti) {
        const auto id = c.chiama(attrezzo, argomenti);
        EXPECT_TRUE(a().press("", L10n::text("connettore.azione.consenti"), 30s))
            << "no alert with «Allow» for " << attrezzo << "\n"
            << a().reader().dump();
        const json r = c.risposta(id, 60s);
        EXPECT_EQ(ClienteMCP::formaNonValida(r, "tools/call"), "") << r.dump();
        return r.is_object() && r.contains("result") ? r["result"] : json();
    }

    // Chooses `voce` in the menu `nome` of the menu bar of A's window
    // `titolo`, by hand.
    bool menu(const std::string& titolo, const std::string& nome, const std::string& voce) {
        constexpr std::uint32_t menuRuolo = 33, voceRuolo = 35;
        const auto trova = [&](const std::string& t, const std::string& n) {
            std::optional<AccessibleNode> trovato;
            TwoMachines::waitUntil(
                [&] {
                    for (const std::uint32_t ruolo : {menuRuolo, voceRuolo})
                        if ((trovato = a().control(t, n, ruolo, 0s))) return true;
                    return false;
                },
                20s);
            return trovato;
        };
        const auto barra = trova(titolo, nome);
        if (!barra) return false;
        a().click(*barra);
        const auto scelta = trova("", voce);
        if (!scelta) return false;
        a().click(*scelta);
        return true;
    }

    // A streams again onto B since its log was `da` long.
    ::testing::AssertionResult estende(std::size_t da) {
        const std::string si = due_->machines().receiver().computerName + " ha detto sì";
        if (!aScrive(si, da, 60s)) return ::testing::AssertionFailure() << "A was not told: " << si;
        if (!aScrive("✅ Pipeline completa avviata.", da, 60s))
            return ::testing::AssertionFailure() << "A did not stream onto B";
        return ::testing::AssertionSuccess();
    }
    // A's screen back to its own monitor alone.
    bool fermato() {
        const std::string schermo = due_->machines().sender().display->name();
        return TwoMachines::waitUntil([&] { return litOutputs(schermo).size() == 1; }, 30s);
    }

    PrefissoDiProva* prefisso_ = nullptr;
    std::unique_ptr<MachineProcess> orvantoA_;
    std::vector<std::unique_ptr<MachineProcess>> lanci_;
    std::vector<std::unique_ptr<ClienteMCP>> clienti_;
    std::unique_ptr<ProgrammiCheRegistrano> registratori_;
};

TEST_F(ComandiEsterniDueMacchine, TheDesktopClientsCopyOfTheHelperIsServedAndOneChangedByOneByteAnswersLocally) {
    if (!PeerCheck::kernelIndicaIlProcesso())
        GTEST_SKIP() << "this kernel does not report a peer's process (SO_PEERPIDFD): every copy is served";
    // A desktop client as it installs an extension it is handed: unpacked
    // into a folder of its extensions folder.
    const fs::path estensioni = a().configHome() / "Claude" / "Claude Extensions";
    const fs::path installatore = cartella() / "cliente-desktop";
    scriviEseguibile(installatore, "#!/bin/sh\nset -e\nd=\"" + (estensioni / "local.mcpb.prova.orvanto").string() +
                                       "\"\nmkdir -p \"$d\"\nunzip -o -q \"$1\" -d \"$d\"\n");
    fs::create_directories(cartella() / "A" / "data" / "applications");
    std::ofstream(cartella() / "A" / "data" / "applications" / "claude-desktop.desktop")
        << "[Desktop Entry]\nType=Application\nName=Claude\nExec=" << installatore.string() << " %f\n";
    impostaA({});
    avviaA();

    ASSERT_TRUE(apriAssistenti(a(), "connettore.scheda.ai"));
    const std::string ai = L10n::text("connettore.scheda.ai");
    ASSERT_TRUE(a().press(ai, L10n::text("connettore.ai.collega") + ": Claude", 30s)) << a().reader().dump();
    ASSERT_TRUE(a().press("", L10n::text("connettore.ai.claude.prima.continua"), 10s)) << a().reader().dump();
    const fs::path copia = estensioni / "local.mcpb.prova.orvanto" / "server" / "orvanto-mcp";
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return ::access(copia.c_str(), X_OK) == 0; }, 30s))
        << "the desktop client was handed no extension";
    ASSERT_TRUE(servito()) << "Continue did not switch the connector on";

    ClienteMCP& vera = cliente(copia, "copia-del-cliente");
    const json stato = vera.attrezzo("get_status");
    ASSERT_TRUE(stato.is_object()) << vera.trascrizione();
    EXPECT_FALSE(stato.value("isError", true)) << stato.dump();
    EXPECT_NE(dato(stato, "/structuredContent/available", true), false) << stato.dump();

    // The same copy with one byte changed, beside it, as an outdated or
    // tampered copy would be.
    const fs::path cambiata = estensioni / "local.mcpb.cambiata.orvanto" / "server" / "orvanto-mcp";
    fs::create_directories(cambiata.parent_path());
    std::string byte = readFile(copia);
    ASSERT_FALSE(byte.empty());
    byte.back() = static_cast<char>(byte.back() ^ 0x01);
    std::ofstream(cambiata, std::ios::binary) << byte;
    ::chmod(cambiata.c_str(), 0755);

    ClienteMCP& altra = cliente(cambiata, "copia-cambiata");
    const json locale = altra.attrezzo("get_status");
    ASSERT_TRUE(locale.is_object()) << altra.trascrizione();
    EXPECT_TRUE(locale.value("isError", false)) << locale.dump();
    EXPECT_EQ(dato(locale, "/structuredContent/available", true), false) << locale.dump();
    // The served copy goes on.
    EXPECT_FALSE(vera.attrezzo("get_status").value("isError", true));
}

TEST_F(ComandiEsterniDueMacchine, TheSupportMailCarriesTheLogOfWhatTheAssistantAndALinkDid) {
    impostaA({{"connettore.assistenti", true}, {"connettore.comandiEsterni", true}});
    avviaA();
    due_->startOrvanto(due_->b());
    ASSERT_TRUE(servito()) << orvantoA_->log();
    ClienteMCP& c = cliente(prefisso_->mcp());
    // Mouse and keyboard on first, where A left them off.
    const json stato = c.attrezzo("get_status");
    ASSERT_TRUE(stato.is_object()) << c.trascrizione();
    if (dato(stato, "/structuredContent/mouse_keyboard/state", "") == "off")
        ASSERT_FALSE(consentito(c, "control_on", json::object()).value("isError", true));

    const json avvio = c.attrezzo("start_diagnostic_log");
    ASSERT_TRUE(avvio.is_object()) << c.trascrizione();
    ASSERT_FALSE(avvio.value("isError", true)) << avvio.dump();
    const std::string nome = dato(avvio, "/structuredContent/log", "");
    ASSERT_TRUE(nome.starts_with("diagnostic-") && nome.ends_with(".log")) << avvio.dump();

    for (const auto& [attrezzo, argomenti] : std::vector<std::pair<std::string, json>>{
             {"set_exit_edge", {{"edge", "left"}}}, {"control_off", json::object()}, {"control_on", json::object()}}) {
        const json r = consentito(c, attrezzo, argomenti);
        ASSERT_TRUE(r.is_object()) << attrezzo << "\n" << c.trascrizione();
        EXPECT_FALSE(r.value("isError", true)) << attrezzo << ": " << r.dump();
    }
    ASSERT_TRUE(link("orvanto://ferma"));
    ASSERT_TRUE(aScrive("🔗 Indirizzo ricevuto: orvanto://ferma"));

    const json mail = c.attrezzo("prepare_support_email", json::object(), 60s);
    ASSERT_TRUE(mail.is_object()) << c.trascrizione();
    ASSERT_FALSE(mail.value("isError", true)) << mail.dump();
    EXPECT_EQ(dato(mail, "/structuredContent/attached", false), true) << mail.dump();
    EXPECT_EQ(dato(mail, "/structuredContent/log", ""), nome) << mail.dump();

    const auto avvii = registratori_->avviiDi("xdg-email");
    ASSERT_EQ(avvii.size(), 1u) << "xdg-email was not started once";
    const std::vector<std::string>& argomenti = avvii[0];
    ASSERT_EQ(argomenti.size(), 8u) << "xdg-email was not run as a mail program is";
    const auto dopo = [&](const std::string& opzione) {
        const auto at = std::find(argomenti.begin(), argomenti.end(), opzione);
        return at != argomenti.end() && at + 1 != argomenti.end() ? *(at + 1) : std::string();
    };
    EXPECT_EQ(argomenti[0], "--utf8");
    EXPECT_EQ(dopo("--subject"), "Orvanto — " + nome);
    const fs::path allegato = dopo("--attach");
    EXPECT_EQ(allegato, casaA() / ".local/state/Orvanto/logs" / nome);
    std::vector<std::string> corpo;
    {
        std::istringstream in(dopo("--body"));
        for (std::string r; std::getline(in, r);) corpo.push_back(r);
    }
    ASSERT_EQ(corpo.size(), 5u) << dopo("--body");
    EXPECT_EQ(corpo[0], "—");
    EXPECT_FALSE(corpo[1].empty()) << "no short machine line";
    EXPECT_FALSE(corpo[2].empty()) << "no machine line";
    EXPECT_EQ(corpo[3], nome);
    EXPECT_EQ(corpo[4], "~/.local/state/Orvanto/logs/" + nome);

    const std::string log = readFile(allegato);
    // The engine's own lines (the edge, off and on) reach the log only
    // while a control session runs: none does here.
    for (const std::string& riga : {std::string("Orvanto — Diagnostic Log"), corpo[1],
                                    std::string("🔗 Indirizzo ricevuto: orvanto://ferma"),
                                    std::string("RIEPILOGO SESSIONE")})
        EXPECT_NE(log.find(riga), std::string::npos) << "the log does not hold \"" << riga << "\"\n" << log;
    EXPECT_LT(log.find("Orvanto — Diagnostic Log"), log.find("🔗 Indirizzo ricevuto: orvanto://ferma"));
    EXPECT_LT(log.find("🔗 Indirizzo ricevuto: orvanto://ferma"), log.find("RIEPILOGO SESSIONE"));

    // The diagnostics window, from the menu's guide: the capture off, that
    // file the last session's.
    ASSERT_TRUE(menu("Orvanto", L10n::text("common.app_name"), L10n::text("mainmenu.tutorial")))
        << a().reader().dump();
    ASSERT_TRUE(a().press("", L10n::text("guide.window.diagnostics"), 30s)) << a().reader().dump();
    const std::string diagnostica = "Orvanto — " + L10n::text("diagnostics_panel.title");
    ASSERT_TRUE(a().window(diagnostica, 30s)) << a().reader().dump();
    const auto mostra = [&](const std::string& testo) {
        return TwoMachines::waitUntil(
            [&] {
                for (const auto& finestra : a().reader().windows(diagnostica))
                    for (const auto& n : finestra)
                        if (n.showing() && n.name.find(testo) != std::string::npos) return true;
                return false;
            },
            10s);
    };
    EXPECT_TRUE(mostra(L10n::text("diagnostics_panel.status.inactive_long"))) << a().reader().dump();
    EXPECT_TRUE(mostra(L10n::format("diagnostics_panel.label.last_session_prefix", {allegato.string()})))
        << a().reader().dump();
}

TEST_F(ComandiEsterniDueMacchine, ALinkAsksToSwitchOnThenForConsentAndAfterAlwaysASecondLinkExtendsWithoutAsking) {
    impostaA({});
    avviaA();
    due_->startOrvanto(due_->b());
    const std::string titolo = DueOrvanto::screenWindow();
    const std::string thunderbolt = TipoCollegamento(TipoCollegamento::thunderbolt).nomeDaMostrare();
    // Each side lists the other, and B's screen window is where B's user is asked.
    for (auto [lato, altro] : {std::pair{&a(), due_->machines().receiver().computerName},
                               std::pair{&b(), due_->machines().sender().computerName}}) {
        ASSERT_TRUE(due_->openScreenWindow(*lato));
        ASSERT_TRUE(lato->control(titolo, L10n::format("sc.finestra.voce", {altro, thunderbolt}),
                                  AccessibleNode::comboBox, 60s))
            << lato->reader().dump();
    }
    const std::string estendi = "orvanto://estendi?mac=Orvanto%20receiver";

    std::size_t da = orvantoA_->log().size();
    ASSERT_TRUE(link(estendi));
    ASSERT_TRUE(a().press("", L10n::text("connettore.accendi.si"), 30s))
        << "no question to switch external commands on\n" << a().reader().dump();
    ASSERT_TRUE(a().press("", L10n::text("connettore.consenso.sempre"), 30s))
        << "no consent question\n" << a().reader().dump();
    ASSERT_TRUE(b().press(titolo, L10n::text("pc.pair.always"), 30s)) << b().reader().dump();
    ASSERT_TRUE(estende(da));
    ASSERT_TRUE(link("orvanto://ferma"));
    ASSERT_TRUE(fermato()) << "the stop link did not stop the screen";

    da = orvantoA_->log().size();
    ASSERT_TRUE(link(estendi));
    ASSERT_TRUE(estende(da));
    for (const char* domanda : {"connettore.accendi.si", "connettore.consenso.sempre", "connettore.consenso.ora"})
        EXPECT_FALSE(a().control("", L10n::text(domanda), AccessibleNode::pushButton, 0s))
            << "the second link asked: " << domanda;
    ASSERT_TRUE(link("orvanto://ferma"));
    ASSERT_TRUE(fermato());

    // External commands switched off in the assistants window withdraw the always.
    lanci_.emplace_back(lanciaA({}, "di-nuovo"));
    ASSERT_TRUE(lanci_.back()->exitWithin(30s)) << "a second launch did not end";
    ASSERT_TRUE(apriAssistenti(a(), "connettore.scheda.voce"));
    ASSERT_TRUE(cliccaControllo(a(), L10n::text("connettore.pannello.interruttore")));
    EXPECT_TRUE(TwoMachines::waitUntil(
        [&] { return readFile(impostazioniA()).find("connettore.registro.revocato") != std::string::npos; }, 30s))
        << readFile(impostazioniA());
    const json impostazioni = json::parse(readFile(impostazioniA()), nullptr, false);
    EXPECT_NE(impostazioni.value("connettore.sempre.estendi", false), true) << impostazioni.dump();
    EXPECT_EQ(impostazioni.value("connettore.comandiEsterni", true), false) << impostazioni.dump();
}

} // namespace
} // namespace orvanto
