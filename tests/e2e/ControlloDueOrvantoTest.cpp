// One mouse, keyboard and clipboard across two simulated machines, as users
// work them: two real orvanto processes with default settings unless a test
// stores its own, A commanding from the Xvfb side, B obeying on the Xorg side
// whose second monitor (DUMMY1, 1280×1024) stands right of the first. The
// windows are read through each side's accessibility bus and pressed by XTest
// at the middle of what they report; the engines' states come from their log
// lines.
//
// On a failure both logs, both screens and both accessibility trees are kept
// in a folder that is named, and the logs are printed.

#include "support/DueOrvantoProva.hpp"

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/input/TestInputClient.hpp"

#include <chrono>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr int checkedState = 4;
constexpr xcb_keysym_t shift = 0xffe1, ctrl = 0xffe3, alt = 0xffe9, super = 0xffeb;

// Plain letters typed on `tastiera` as fingers type them, Shift for capitals.
void batti(TestKeyboard& tastiera, const std::string& lettere) {
    for (const char c : lettere) {
        const auto tasto = tastiera.keyOf(static_cast<xcb_keysym_t>(std::tolower(static_cast<unsigned char>(c))));
        if (std::isupper(static_cast<unsigned char>(c)))
            tastiera.chord({tastiera.keyOf(shift), tasto});
        else
            tastiera.chord({tasto});
    }
}

// The keys the X server of `mano` holds down now.
int tastiGiu(TestInputClient& mano) {
    int giu = 0;
    if (auto* r = xcb_query_keymap_reply(mano.connection(), xcb_query_keymap(mano.connection()), nullptr)) {
        for (const auto byte : r->keys)
            giu += __builtin_popcount(byte);
        std::free(r);
    }
    return giu;
}

// The lines of a probe's log that begin with `inizio`, in order.
std::vector<std::string> righe(const MachineProcess& processo, const std::string& inizio) {
    std::vector<std::string> trovate;
    std::istringstream log(processo.log());
    for (std::string riga; std::getline(log, riga);)
        if (riga.starts_with(inizio)) trovate.push_back(riga);
    return trovate;
}

std::string testo(std::string_view chiave) {
    return L10n::text(chiave);
}

std::size_t quante(const std::string& testo, const std::string& cosa) {
    std::size_t n = 0;
    for (auto at = testo.find(cosa); at != std::string::npos; at = testo.find(cosa, at + cosa.size()))
        ++n;
    return n;
}

// One machine as its user meets it: its desktop, a hand on its X server,
// and its orvanto once started.
struct Lato {
    Lato(SideDesktop& scrivania, std::string utente, std::string display, std::string nome)
        : scrivania(scrivania), utente(std::move(utente)), display(std::move(display)), nome(std::move(nome)) {}

    SideDesktop& scrivania;
    std::string utente; // names its folders
    std::string display;
    std::string nome; // as the other lists it
    TestInputClient mano{display};
    std::unique_ptr<MachineProcess> orvanto;

    AccessibilityReader& lettore() { return scrivania.reader(); }

    // A showing top-level window by its title.
    std::optional<AccessibleNode> finestra(const std::string& titolo, std::chrono::steady_clock::duration limite) {
        return lettore().waitFor(
            [&](const AccessibleNode& n) { return n.depth == 2 && n.name == titolo && n.showing(); }, limite);
    }
    // The nodes of the showing top-level window `titolo`, itself first;
    // empty while it does not show.
    std::vector<AccessibleNode> sotto(const std::string& titolo) {
        auto finestre = lettore().windows(titolo);
        return finestre.empty() ? std::vector<AccessibleNode>() : std::move(finestre.front());
    }
    // A showing control of that name and role in the window `titolo`.
    std::optional<AccessibleNode> controllo(const std::string& titolo, const std::string& nome, std::uint32_t ruolo,
                                            std::chrono::steady_clock::duration limite = 10s) {
        std::optional<AccessibleNode> trovato;
        TwoMachines::waitUntil(
            [&] {
                for (const auto& n : sotto(titolo))
                    if (n.name == nome && n.role == ruolo && n.showing()) {
                        trovato = n;
                        return true;
                    }
                return false;
            },
            limite);
        return trovato;
    }
    // Clicks the control once it has stayed in place for a moment: windows
    // grow as the engines find things, and a window manager places a new
    // window after it reports its first extents.
    bool premi(const std::string& titolo, const std::string& nome, std::uint32_t ruolo = AccessibleNode::pushButton) {
        // Once found, the control alone is read again: a question waits
        // seconds for its answer, which a window's whole read under load
        // can take.
        std::optional<AccessibleNode> c;
        auto fermoDa = std::chrono::steady_clock::now();
        const bool fermo = TwoMachines::waitUntil(
            [&] {
                std::optional<AccessibleNode> ora = c ? lettore().reread(*c) : std::nullopt;
                if (!ora || !ora->showing()) ora = controllo(titolo, nome, ruolo, 2s);
                if (!ora || !c || !(ora->extents == c->extents)) fermoDa = std::chrono::steady_clock::now();
                c = ora;
                return c && std::chrono::steady_clock::now() - fermoDa >= 600ms;
            },
            20s);
        if (fermo) scrivania.click(*c);
        return fermo;
    }
    // The six digits a window shows, left to right; empty while it shows none.
    std::string cifre(const std::string& titolo) {
        const auto nodi = sotto(titolo);
        if (nodi.empty()) return {};
        std::vector<AccessibleNode> caselle;
        for (const auto& n : nodi)
            if (n.role == AccessibleNode::label) caselle.push_back(n);
        const auto letto = AccessibilityReader::digits(caselle, nodi.front().extents);
        return letto.size() == 6 ? letto : std::string();
    }
    // Whether the log shows `riga`, within `limite`.
    bool registra(const std::string& riga, std::chrono::steady_clock::duration limite = 15s) {
        return TwoMachines::waitUntil([&] { return orvanto->log().find(riga) != std::string::npos; }, limite);
    }
};

class ControlloDueOrvantoTest : public DueOrvantoProva {
  protected:
    const std::string avvio = "Orvanto";
    std::string controlloTitolo;

    void SetUp() override {
        DueOrvantoProva::SetUp();
        if (IsSkipped()) return;
        controlloTitolo = testo("pc.window.title");
        auto& machines = due_->machines();
        ASSERT_TRUE(machines.sender().display->enableOutput("DUMMY1", 1280, 1024, "--right-of", "DUMMY0"));
        a_ = std::make_unique<Lato>(due_->b(), "B", machines.receiver().display->name(),
                                    machines.receiver().computerName);
        b_ = std::make_unique<Lato>(due_->a(), "A", machines.sender().display->name(),
                                    machines.sender().computerName);
        ASSERT_TRUE(a_->mano.connected() && b_->mano.connected());
    }
    void raccontaAltro() override {
        for (Lato* lato : {a_.get(), b_.get()})
            if (lato && lato->orvanto) std::cout << "--- " << lato->nome << "'s log\n" << lato->orvanto->log() << "\n";
        // The harness names its desktops by its own sides: its B (Xvfb) is A here.
        std::cout << "--- in the folder below, A's files are named B-*, B's A-*\n";
    }
    void rilascia() override {
        a_.reset();
        b_.reset();
    }

    Lato& A() { return *a_; }
    Lato& B() { return *b_; }

    // orvanto started on `lato` as its user starts it.
    void avvia(Lato& lato) {
        lato.orvanto = lato.scrivania.start({ORVANTO_EXECUTABLE}, "orvanto");
        ASSERT_TRUE(lato.finestra(avvio, 30s)) << "no start window\n" << lato.lettore().dump();
    }

    // Both started; each start window's control row lists the other over
    // the cable, the engines having switched on by themselves.
    void accesi() {
        ASSERT_NO_FATAL_FAILURE(avvia(A()));
        ASSERT_NO_FATAL_FAILURE(avvia(B()));
        const auto voce = [](const Lato& altro) {
            return L10n::format("rolepicker.control.entry", {altro.nome, "Thunderbolt"});
        };
        for (auto [lato, altro] : {std::pair{&A(), &B()}, {&B(), &A()}}) {
            EXPECT_TRUE(lato->controllo(avvio, voce(*altro), AccessibleNode::comboBox, 30s))
                << lato->nome << " does not list " << altro->nome << "\n" << lato->lettore().dump();
        }
    }

    // A's control window, opened from the start window's control row.
    void apriControlloA() {
        ASSERT_TRUE(A().premi(avvio, testo("rolepicker.control.settings"))) << A().lettore().dump();
        ASSERT_TRUE(A().finestra(controlloTitolo, 10s)) << A().lettore().dump();
    }

    // Command pressed in A's window until `fatto`. A question B was shown
    // and not granted keeps A's address back a while: turned away as busy or
    // told to wait, A asks again, as a user would. False when `fatto` does
    // not come.
    bool comandaFinche(const std::function<bool()>& fatto, std::chrono::steady_clock::duration limite = 60s) {
        const std::string occupato = L10n::format("pcl.occupato.comanda", {B().nome});
        const std::string attendi = L10n::format("pcl.attendi.comanda", {B().nome});
        const auto respinte = [&] {
            const std::string log = A().orvanto->log();
            return quante(log, occupato) + quante(log, attendi);
        };
        const auto fine = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fine) {
            const auto rifiuti = respinte();
            if (!A().premi(controlloTitolo, testo("pc.found.command"))) return false;
            bool respinto = false;
            if (TwoMachines::waitUntil(
                    [&] {
                        respinto = respinte() > rifiuti;
                        return respinto || fatto();
                    },
                    20s) &&
                !respinto)
                return true;
            if (!respinto) return false;
        }
        return false;
    }

    // Command pressed in A's window: the code both windows show, once they
    // show the same one.
    std::string comanda() {
        std::string suA, suB;
        if (comandaFinche([&] {
                suA = A().cifre(controlloTitolo);
                suB = B().cifre(controlloTitolo);
                return !suA.empty() && suA == suB;
            }))
            return suA;
        ADD_FAILURE() << "A shows \"" << suA << "\", B \"" << suB << "\"\n"
                      << A().lettore().dump() << "\n" << B().lettore().dump();
        return {};
    }

    // A session: Command on A, Allow once on B, A ready to cross.
    void sessione() {
        ASSERT_NO_FATAL_FAILURE(accesi());
        ASSERT_NO_FATAL_FAILURE(apriControlloA());
        ASSERT_FALSE(comanda().empty());
        ASSERT_TRUE(B().premi(controlloTitolo, testo("pc.pair.once"))) << B().lettore().dump();
        const auto pronto = testo("pcl.porta.cursore.bordo.continua");
        ASSERT_TRUE(A().registra(pronto.substr(0, pronto.find("%@")))) << A().orvanto->log();
    }

    // A's pointer pushed from (x, y) by `passo` a move at a time until control
    // passes to B; false when it does not within 100 moves.
    bool spingi(std::int16_t x, std::int16_t y, std::int16_t passo) {
        const auto passato = testo("pcl.controllo.passato.all.altro");
        const auto prima = quante(A().orvanto->log(), passato);
        A().mano.moveTo(x, y);
        return muovi(passo, [&] { return quante(A().orvanto->log(), passato) > prima; });
    }
    // A's mouse moved by `passo` a move at a time, no further than until
    // `fatto`; false when that does not come within 100 moves. A move
    // after it would land where the test reads the crossing.
    bool muovi(std::int16_t passo, const std::function<bool()>& fatto) {
        for (int i = 0; i < 100; ++i) {
            A().mano.moveBy(passo, 0);
            if (TwoMachines::waitUntil(fatto, 400ms)) return true;
        }
        return false;
    }

    // A probe window on `lato`, shown with its typing line focused.
    std::unique_ptr<MachineProcess> sonda(Lato& lato, const std::string& log, std::vector<std::string> opzioni = {}) {
        opzioni.insert(opzioni.begin(), FINESTRA_SONDA);
        auto processo = lato.scrivania.start(std::move(opzioni), log);
        EXPECT_TRUE(lato.lettore().waitFor(
            [](const AccessibleNode& n) { return n.name == "Scritto" && n.focused() && n.showing(); }, 15s))
            << lato.nome << "'s probe is not focused\n" << lato.lettore().dump();
        return processo;
    }

    // Ctrl+Alt+Super on A: control comes back.
    void riprendi() {
        auto& tastiera = A().scrivania.keyboard();
        const auto prima = tornate();
        tastiera.chord({tastiera.keyOf(ctrl), tastiera.keyOf(alt), tastiera.keyOf(super)});
        EXPECT_TRUE(TwoMachines::waitUntil([&] { return tornate() > prima; }, 10s)) << A().orvanto->log();
    }
    // How many times A has logged control coming back.
    std::size_t tornate() {
        const auto tornato = testo("pcl.controllo.tornato.qui");
        return quante(A().orvanto->log(), tornato.substr(0, tornato.find("%@")));
    }

    // Away on B with Shift held from A, which B's server then holds down.
    void viaConMaiuscolo() {
        ASSERT_TRUE(spingi(1919, 500, 2)) << A().orvanto->log();
        A().mano.key(A().scrivania.keyboard().keyOf(shift), true);
        ASSERT_TRUE(TwoMachines::waitUntil([&] { return B().mano.keyHeld(B().scrivania.keyboard().keyOf(shift)); },
                                           10s))
            << B().orvanto->log();
    }
    // Whether a probe's grab on A succeeds within `attesa`.
    bool liberoEntro(std::chrono::steady_clock::duration attesa) {
        const bool libero = TwoMachines::waitUntil([&] { return A().mano.grabPointer(); }, attesa);
        A().mano.ungrab();
        return libero;
    }
    std::string lascia(int tasti, int pulsanti) {
        return L10n::format("pcl.lascio.andare.tasti.pulsanti", {std::int64_t(tasti), std::int64_t(pulsanti)});
    }

    std::unique_ptr<Lato> a_, b_;
};

TEST_F(ControlloDueOrvantoTest, BothSwitchOnOverTheCableByThemselvesAndEachListsTheOther) {
    ASSERT_NO_FATAL_FAILURE(accesi());
    ASSERT_NO_FATAL_FAILURE(apriControlloA());
    // The window says the same: on, one computer found over Thunderbolt.
    const auto acceso = A().controllo(controlloTitolo, testo("pc.power"), AccessibleNode::checkBox);
    ASSERT_TRUE(acceso) << A().lettore().dump();
    EXPECT_TRUE((acceso->states >> checkedState) & 1u);
    EXPECT_TRUE(A().controllo(controlloTitolo, L10n::format("pc.found.entry", {B().nome, "Thunderbolt"}),
                              AccessibleNode::comboBox))
        << A().lettore().dump();
}

TEST_F(ControlloDueOrvantoTest, CommandShowsTheSameDigitsOnBothWindowsNeverInALogAndAllowOnceLetsACommand) {
    ASSERT_NO_FATAL_FAILURE(accesi());
    ASSERT_NO_FATAL_FAILURE(apriControlloA());
    const std::string primo = comanda();
    ASSERT_FALSE(primo.empty());
    // Cancelled on A, the question goes from B; a later dial has another code.
    ASSERT_TRUE(A().premi(controlloTitolo, testo("common.button.cancel"))) << A().lettore().dump();
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return B().cifre(controlloTitolo).empty(); }, 15s))
        << B().lettore().dump();
    const std::string secondo = comanda();
    ASSERT_FALSE(secondo.empty());
    EXPECT_NE(secondo, primo);

    ASSERT_TRUE(B().premi(controlloTitolo, testo("pc.pair.once"))) << B().lettore().dump();
    // B's main screen, DUMMY0.
    EXPECT_TRUE(A().registra(L10n::format("pcl.collegato.suo.schermo.punti",
                                          {B().nome, std::int64_t(1920), std::int64_t(1080)})))
        << A().orvanto->log();
    EXPECT_TRUE(B().registra(L10n::format("pcl.ora.comanda.questo.mac", {A().nome}))) << B().orvanto->log();
    for (Lato* lato : {&A(), &B()}) {
        const std::string log = lato->orvanto->log();
        for (const auto& codice : {primo, secondo})
            EXPECT_EQ(log.find(codice), std::string::npos) << lato->nome << "'s log shows " << codice << "\n" << log;
        EXPECT_NE(log.find("\u2022\u2022\u2022\u2022\u2022\u2022"), std::string::npos) << log;
    }
}

TEST_F(ControlloDueOrvantoTest, APushThroughTheRightEdgeEntersBAtItsLeftAndAStaysParkedAndHeld) {
    ASSERT_NO_FATAL_FAILURE(sessione());
    // Both main screens are 1080 high: the height scales one to one.
    ASSERT_TRUE(spingi(1919, 700, 2)) << A().orvanto->log();
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return B().mano.pointer().x == 1 && B().mano.pointer().y == 700; }, 5s))
        << "B's pointer at " << B().mano.pointer().x << "," << B().mano.pointer().y;

    // On across B's first monitor to its second.
    for (int i = 0; i < 25; ++i)
        A().mano.moveBy(100, 0);
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return B().mano.pointer().x == 2501; }, 10s))
        << "B's pointer at " << B().mano.pointer().x << "," << B().mano.pointer().y;
    const auto parcheggiato = A().mano.pointer();
    A().mano.moveBy(-300, 40);
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return B().mano.pointer().x == 2201; }, 10s))
        << "B's pointer at " << B().mano.pointer().x << "," << B().mano.pointer().y;
    const auto ancora = A().mano.pointer();
    EXPECT_EQ(std::pair(ancora.x, ancora.y), std::pair(parcheggiato.x, parcheggiato.y));
    EXPECT_FALSE(A().mano.grabPointer()) << "A's pointer is free while B is commanded";
}

TEST_F(ControlloDueOrvantoTest, WithTheLeftEdgeStoredAPushThroughItEntersBAtItsRight) {
    const auto impostazioni = due_->machines().folder() / A().utente / "config" / "orvanto";
    std::filesystem::create_directories(impostazioni);
    std::ofstream(impostazioni / Defaults::fileNameForSuite(Defaults::standardSuiteName))
        << R"({"controllo.bordo": "sinistro"})" << "\n";
    ASSERT_NO_FATAL_FAILURE(sessione());
    ASSERT_TRUE(spingi(0, 700, -2)) << A().orvanto->log();
    // The width B announced: its main screen's.
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return B().mano.pointer().x == 1920 - 2; }, 5s))
        << "B's pointer at " << B().mano.pointer().x << "," << B().mano.pointer().y;
}

TEST_F(ControlloDueOrvantoTest, TypedOnAReachesBsFocusedWindowAndNotAs) {
    ASSERT_NO_FATAL_FAILURE(sessione());
    auto sondaA = sonda(A(), "sonda");
    ASSERT_TRUE(spingi(1919, 700, 2)) << A().orvanto->log();
    auto sondaB = sonda(B(), "sonda");

    batti(A().scrivania.keyboard(), "Ciao");
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return sondaB->log().find("scritto Ciao\n") != std::string::npos; }, 10s))
        << sondaB->log();

    // Back on A, the next letter is the first A's window gets.
    ASSERT_NO_FATAL_FAILURE(riprendi());
    batti(A().scrivania.keyboard(), "x");
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return !righe(*sondaA, "scritto ").empty(); }, 10s));
    EXPECT_EQ(righe(*sondaA, "scritto "), std::vector<std::string>{"scritto x"});
}

TEST_F(ControlloDueOrvantoTest, TextCopiedOnEitherSideIsTheOthersClipboardOnceAndASecretStaysHome) {
    ASSERT_NO_FATAL_FAILURE(sessione());
    auto sondaA = sonda(A(), "sonda");
    auto sondaB = sonda(B(), "sonda");
    const auto incolla = [](const MachineProcess& sonda, const std::string& testo) {
        return sonda.log().find("appunti " + testo + "\n") != std::string::npos;
    };
    // Copied by a program of its own, as an editor copies, and kept offered while it runs.
    const auto copia = [&](Lato& lato, const std::string& testo, const std::string& log,
                           const std::vector<std::string>& opzioni = {}) {
        std::vector<std::string> argv{FINESTRA_SONDA, "--copia", testo};
        argv.insert(argv.end(), opzioni.begin(), opzioni.end());
        auto copiatore = lato.scrivania.start(argv, log);
        EXPECT_TRUE(TwoMachines::waitUntil([&] { return copiatore->log().find("copiato ") != std::string::npos; }, 15s))
            << copiatore->log();
        return copiatore;
    };

    const std::string daA = "Perché già così, Ærøskøbing 🙂";
    auto copiatoreA = copia(A(), daA, "copia-1");
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return incolla(*sondaB, daA); }, 2s)) << sondaB->log();

    const std::string daB = "Ça va? Über ñandú 🚀";
    auto copiatoreB = copia(B(), daB, "copia-2");
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return incolla(*sondaA, daB); }, 2s)) << sondaA->log();

    // A password manager's secret gives the note on A; the next copy is the next B sees.
    auto segreto = copia(A(), "hunter2", "copia-3", {"--segreto"});
    EXPECT_TRUE(A().registra(testo("pcl.copiato.qualcosa.riservato.gestore"))) << A().orvanto->log();
    const std::string dopo = "dopo il segreto";
    auto copiatoreDopo = copia(A(), dopo, "copia-4");
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return incolla(*sondaB, dopo); }, 5s)) << sondaB->log();
    // B's own copy between, pasted there too.
    EXPECT_EQ(righe(*sondaB, "appunti "),
              (std::vector<std::string>{"appunti " + daA, "appunti " + daB, "appunti " + dopo}));

    // Each sent once and received once, and nothing echoed back for longer
    // than an echo would take to come (the last text reached B just now).
    const auto mandati = testo("pcl.appunti.mandati.all.altro");
    const auto ricevuti = testo("pcl.appunti.ricevuti.dall.altro");
    const auto conta = [](const Lato& lato, const std::string& modello) {
        return quante(lato.orvanto->log(), modello.substr(0, modello.find("%d")));
    };
    EXPECT_FALSE(TwoMachines::waitUntil(
        [&] {
            return conta(A(), mandati) > 2 || conta(A(), ricevuti) > 1 || conta(B(), mandati) > 1 ||
                   conta(B(), ricevuti) > 2;
        },
        3s))
        << "an echo\n--- A\n" << A().orvanto->log() << "--- B\n" << B().orvanto->log();
    EXPECT_EQ(conta(A(), mandati), 2u) << A().orvanto->log();
    EXPECT_EQ(conta(A(), ricevuti), 1u) << A().orvanto->log();
    EXPECT_EQ(conta(B(), mandati), 1u) << B().orvanto->log();
    EXPECT_EQ(conta(B(), ricevuti), 2u) << B().orvanto->log();
}

TEST_F(ControlloDueOrvantoTest, CrossingBackOrCtrlAltSuperFreesAsPointerTwelvePixelsInsideTheEdge) {
    ASSERT_NO_FATAL_FAILURE(sessione());
    struct Caso {
        std::string come;
        std::function<void()> torna;
    };
    const std::vector<Caso> casi{
        {"crossing back", [&] {
             // Out through B's left edge, where it came in.
             const auto prima = tornate();
             muovi(-50, [&] { return tornate() > prima; });
         }},
        {"Ctrl+Alt+Super", [&] { riprendi(); }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.come);
        ASSERT_TRUE(spingi(1919, 500, 2)) << A().orvanto->log();
        A().mano.moveBy(300, 0);
        ASSERT_TRUE(TwoMachines::waitUntil([&] { return B().mano.pointer().x > 250; }, 10s));
        const auto prima = tornate();
        caso.torna();
        ASSERT_TRUE(TwoMachines::waitUntil([&] { return tornate() > prima; }, 10s)) << A().orvanto->log();
        EXPECT_TRUE(TwoMachines::waitUntil([&] { return A().mano.pointer().x == 1919 - 12; }, 5s))
            << "A's pointer at " << A().mano.pointer().x << "," << A().mano.pointer().y;
        EXPECT_TRUE(A().mano.grabPointer()) << "A's pointer is still held";
        A().mano.ungrab();
    }
}

TEST_F(ControlloDueOrvantoTest, DetachInAsWindowEndsBothSessionsAndBothListenAgain) {
    ASSERT_NO_FATAL_FAILURE(sessione());
    ASSERT_TRUE(spingi(1919, 500, 2)) << A().orvanto->log();
    const auto comandando = testo("rolepicker.control.state.commanding");
    ASSERT_TRUE(A().lettore().waitFor(
        [&](const AccessibleNode& n) { return n.name.starts_with(comandando.substr(0, comandando.find("%"))); }, 10s))
        << A().lettore().dump();

    // Back on A first: its pointer is held while away.
    ASSERT_NO_FATAL_FAILURE(riprendi());
    ASSERT_TRUE(A().premi(controlloTitolo, testo("pc.found.detach"))) << A().lettore().dump();
    const auto trovato = L10n::format("rolepicker.control.state.found.one", {std::int64_t(1), "Thunderbolt"});
    for (Lato* lato : {&A(), &B()})
        EXPECT_TRUE(lato->controllo(avvio, trovato, AccessibleNode::label, 15s))
            << lato->nome << "\n" << lato->lettore().dump();
    // B listens: a new Command asks it again.
    EXPECT_FALSE(comanda().empty());
}

// B's next start lets go of the Shift its killed run held, even with B's
// control set not to switch on by itself, and of nothing that another XTest
// client of B's holds (an on-screen keyboard's Control).
TEST_F(ControlloDueOrvantoTest, BKilledWhileAIsAwayFreesAAtOnceAndBsNextStartLetsGoOfItsShiftOnly) {
    ASSERT_NO_FATAL_FAILURE(sessione());
    ASSERT_NO_FATAL_FAILURE(viaConMaiuscolo());
    B().orvanto->signal(SIGKILL);
    EXPECT_TRUE(liberoEntro(2s)) << A().orvanto->log();
    A().mano.key(A().scrivania.keyboard().keyOf(shift), false);
    // A's mouse moves A's pointer again.
    const auto qui = A().mano.pointer();
    A().mano.moveBy(-100, 0);
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return A().mano.pointer().x == qui.x - 100; }, 5s))
        << "A's pointer at " << A().mano.pointer().x;
    // No one is there to let go of B's Shift.
    const auto maiuscoloB = B().scrivania.keyboard().keyOf(shift);
    EXPECT_TRUE(B().mano.keyHeld(maiuscoloB));
    ASSERT_EQ(B().orvanto->exitWithin(10s), std::optional<int>(-1));

    const auto impostazioniB = due_->machines().folder() / B().utente / "config" / "orvanto";
    Defaults::suite(Defaults::standardSuiteName, impostazioniB)->set("controllo.automatico", false);
    const auto controlB = B().scrivania.keyboard().keyOf(ctrl);
    B().mano.key(controlB, true);
    B().mano.sync();
    B().orvanto = B().scrivania.start({ORVANTO_EXECUTABLE}, "orvanto-2");
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return !B().mano.keyHeld(maiuscoloB); }, 20s)) << B().orvanto->log();
    EXPECT_TRUE(B().controllo(avvio, testo("rolepicker.control.state.off"), AccessibleNode::label, 30s))
        << "B's control stays off\n" << B().lettore().dump();
    EXPECT_TRUE(B().mano.keyHeld(controlB)) << "another client's key stays down";
    B().mano.key(controlB, false);
    // A listens again, looking for another computer.
    const auto cerco = testo("rolepicker.control.state.searching");
    const auto inizio = cerco.substr(0, cerco.find("%@"));
    EXPECT_TRUE(A().lettore().waitFor(
        [&](const AccessibleNode& n) {
            return n.role == AccessibleNode::label && n.showing() && n.name.starts_with(inizio);
        },
        30s))
        << A().lettore().dump();
}

TEST_F(ControlloDueOrvantoTest, AKilledWhileBHoldsShiftFromItBReleasesWithinTwoSeconds) {
    ASSERT_NO_FATAL_FAILURE(sessione());
    ASSERT_NO_FATAL_FAILURE(viaConMaiuscolo());
    A().orvanto->signal(SIGKILL);
    EXPECT_TRUE(B().registra(lascia(1, 0), 2s)) << B().orvanto->log();
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return tastiGiu(B().mano) == 0; }, 2s)) << tastiGiu(B().mano);
    A().mano.key(A().scrivania.keyboard().keyOf(shift), false);
}

TEST_F(ControlloDueOrvantoTest, BStoppedWhileAIsAwayFreesAWithinFourSeconds) {
    ASSERT_NO_FATAL_FAILURE(sessione());
    ASSERT_TRUE(spingi(1919, 500, 2)) << A().orvanto->log();
    ASSERT_FALSE(A().mano.grabPointer()) << "A's pointer is free while away";
    B().orvanto->signal(SIGSTOP);
    EXPECT_TRUE(liberoEntro(4s)) << A().orvanto->log();
    B().orvanto->signal(SIGCONT);
}

TEST_F(ControlloDueOrvantoTest, ATerminatedWhileAwayExitsCleanlyAndBReleases) {
    ASSERT_NO_FATAL_FAILURE(sessione());
    ASSERT_NO_FATAL_FAILURE(viaConMaiuscolo());
    A().orvanto->signal(SIGTERM);
    EXPECT_EQ(A().orvanto->exitWithin(15s), std::optional<int>(0)) << A().orvanto->log();
    // A lets go of its keys on B on its way out.
    EXPECT_TRUE(TwoMachines::waitUntil([&] { return tastiGiu(B().mano) == 0; }, 5s)) << tastiGiu(B().mano);
    A().mano.key(A().scrivania.keyboard().keyOf(shift), false);
}

TEST_F(ControlloDueOrvantoTest, BDeniesAndABacksOffThenBBlocksAndNoQuestionShowsAgain) {
    ASSERT_NO_FATAL_FAILURE(accesi());
    ASSERT_NO_FATAL_FAILURE(apriControlloA());
    const auto rifiutato = L10n::format("pcl.rifiutato.hai.bloccato.sbaglio", {B().nome});
    const auto chiamate = [&] {
        const auto collego = testo("pcl.collego");
        return quante(A().orvanto->log(), collego.substr(0, collego.find("%@")));
    };
    const auto domande = [&] {
        return quante(B().orvanto->log(), L10n::format("pcl.chiede.comandare.questo.mac", {A().nome, "\u2022\u2022\u2022\u2022\u2022\u2022"}));
    };

    // The digits differ, the user would say: Deny.
    ASSERT_FALSE(comanda().empty());
    ASSERT_TRUE(B().premi(controlloTitolo, testo("pc.pair.deny"))) << B().lettore().dump();
    ASSERT_TRUE(A().registra(rifiutato)) << A().orvanto->log();
    const auto dopoIlNo = chiamate();
    // Past the longest wait before a retry, A has not dialled again.
    EXPECT_FALSE(TwoMachines::waitUntil([&] { return chiamate() > dopoIlNo; }, 6s)) << A().orvanto->log();
    EXPECT_EQ(quante(A().orvanto->log(), rifiutato), 1u) << A().orvanto->log();

    // Asked again, B blocks.
    ASSERT_FALSE(comanda().empty());
    ASSERT_TRUE(B().premi(controlloTitolo, testo("pc.pair.block"))) << B().lettore().dump();
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return quante(A().orvanto->log(), rifiutato) == 2; }, 15s))
        << A().orvanto->log();
    // The next Command is refused with that line, and B asks nobody.
    ASSERT_TRUE(comandaFinche([&] { return quante(A().orvanto->log(), rifiutato) == 3; })) << A().orvanto->log();
    EXPECT_TRUE(B().registra(L10n::format("pcl.richiesto.nuovo.nell.elenco", {A().nome}))) << B().orvanto->log();
    EXPECT_EQ(domande(), 2u) << B().orvanto->log();
    EXPECT_TRUE(B().cifre(controlloTitolo).empty()) << B().lettore().dump();
    // Nothing ever reached B.
    EXPECT_EQ(B().orvanto->log().find(L10n::format("pcl.ora.comanda.questo.mac", {A().nome})), std::string::npos)
        << B().orvanto->log();
}

} // namespace
} // namespace orvanto
