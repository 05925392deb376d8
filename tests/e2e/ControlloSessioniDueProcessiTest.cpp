// Two control engines in two processes on 127.0.0.1, each with its own
// folders, identity and X server: A on Xvfb commands, B on an Xorg dummy
// with two monitors obeys, having stored an allow for A's key.

#include "control/BordoDiUscita.hpp"
#include "foundation/L10n.hpp"
#include "platform/clipboard/TestClipboardClient.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/input/TestInputClient.hpp"
#include "platform/input/WireKeyCodes.hpp"
#include "support/ChildProcess.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/NetworkNamespace.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TrafficoTcp.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <string>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

const bool preparato = (isolateSettings(), true);

// One engine's process on the X server `display`, and the lines it printed.
class Lato {
  public:
    // `prima` comes before the program (a network namespace's entry),
    // `opzioni` after it.
    explicit Lato(const std::string& display, std::vector<std::string> prima = {},
                  const std::vector<std::string>& opzioni = {}) {
        const auto& c = casa_.path();
        prima.push_back(MOTORE_CONTROLLO);
        prima.insert(prima.end(), opzioni.begin(), opzioni.end());
        processo_ = spawnChild(std::move(prima),
                               {"HOME=" + c.string(), "XDG_DATA_HOME=" + (c / "dati").string(),
                                "XDG_CONFIG_HOME=" + (c / "config").string(),
                                "XDG_STATE_HOME=" + (c / "stato").string(), "DISPLAY=" + display,
                                "ORVANTO_PREFERENZE_PROVA="},
                               true, true);
    }
    ~Lato() {
        if (processo_.pid > 0) {
            ::kill(processo_.pid, SIGCONT);
            ::kill(processo_.pid, SIGKILL);
            waitForChild(processo_.pid);
        }
        for (int fd : {processo_.input, processo_.output})
            if (fd >= 0) ::close(fd);
    }

    bool partito() const { return processo_.pid > 0; }
    void ferma() { ::kill(processo_.pid, SIGSTOP); }
    void riprendi() { ::kill(processo_.pid, SIGCONT); }
    void uccidi() { ::kill(processo_.pid, SIGKILL); }
    pid_t pid() const { return processo_.pid; }
    void scrivi(const std::string& comando) {
        const std::string riga = comando + "\n";
        (void)!::write(processo_.input, riga.data(), riga.size());
    }
    // The rest of the next line that begins with `inizio`, within `attesa`;
    // the lines before it are kept in `lette`.
    std::optional<std::string> riga(const std::string& inizio,
                                    std::chrono::steady_clock::duration attesa = 15s) {
        return lineStartingWith(processo_.output, inizio, attesa, lette);
    }

    std::string lette;

  private:
    TemporaryFolder casa_;
    ChildProcess processo_;
};

struct DueServer {
    TestXServer a{TestXServer::Kind::xvfb, "1920x1080x24"};
    TestXServer b{TestXServer::Kind::dummy, "1280x800x24", {}, "1920x1080"};
    std::string perche;

    DueServer() {
        if (!a.running())
            perche = "Xvfb: " + a.failure();
        else if (!b.running())
            perche = "Xorg: " + b.failure();
        else if (!b.enableOutput("DUMMY1", 1280, 1024, "--right-of", "DUMMY0"))
            perche = "no DUMMY1";
    }
};

// A commanding B, control passed to B through A's right edge.
class Sessione : public testing::Test {
  protected:
    void SetUp() override {
        if (!server.perche.empty()) GTEST_SKIP() << server.perche;
        ASSERT_TRUE(a.partito() && b.partito());
        const auto chiaveA = a.riga("chiave ");
        ASSERT_TRUE(chiaveA) << a.lette;
        ASSERT_TRUE(b.riga("chiave ")) << b.lette;
        b.scrivi("consenti " + *chiaveA);
        b.scrivi("accendi");
        const auto letta = b.riga("stato inAscolto ");
        ASSERT_TRUE(letta) << b.lette;
        porta = *letta;
        ASSERT_TRUE(utenteA.connected() && utenteB.connected());
        comandaEPassa();
    }

    void comandaEPassa() {
        a.scrivi("comanda " + porta);
        ASSERT_TRUE(b.riga("stato collegato ")) << b.lette;
        const auto pronto = L10n::format("pcl.porta.cursore.bordo.continua",
                                         {BordoDiUscita(BordoDiUscita::destro).descrizione()});
        ASSERT_TRUE(a.riga("riga " + pronto)) << a.lette;
        utenteA.moveTo(1919, 540);
        for (int i = 0; i < 15; ++i)
            utenteA.moveBy(3, 0);
        ASSERT_TRUE(a.riga("riga " + L10n::text("pcl.controllo.passato.all.altro"))) << a.lette;
    }

    // Whether `fatto` holds within `attesa`, reading B's lines meanwhile.
    bool entro(std::chrono::steady_clock::duration attesa, const std::function<bool()>& fatto) {
        const auto fine = std::chrono::steady_clock::now() + attesa;
        while (!fatto()) {
            if (std::chrono::steady_clock::now() > fine) return false;
            b.riga("#", 50ms);
        }
        return true;
    }

    // Whether a probe's grabs of A's keyboard and pointer, as a screen
    // locker takes them, succeed within `attesa` after `fai`.
    bool liberoDopo(const std::function<void()>& fai, std::chrono::steady_clock::duration attesa) {
        fai();
        const auto fine = std::chrono::steady_clock::now() + attesa;
        bool libero = false;
        const auto preso = [&] { return utenteA.grabKeyboard() && utenteA.grabPointer(); };
        while (!(libero = preso()) && std::chrono::steady_clock::now() < fine) {
            utenteA.ungrab();
            a.riga("#", 20ms);
        }
        utenteA.ungrab();
        return libero;
    }

    DueServer server;
    Lato a{server.a.name()};
    Lato b{server.b.name()};
    std::string porta;
    TestInputClient utenteA{server.a.name()};
    TestInputClient utenteB{server.b.name()};
};

TEST_F(Sessione, ACommandaEBObbedisceIlPuntatoreDiBSegueLeSpinteSuA) {
    for (int i = 0; i < 3; ++i)
        utenteA.moveBy(100, 0);
    EXPECT_TRUE(entro(10s, [&] { return utenteB.pointer().x >= 250; }))
        << "B's pointer at " << utenteB.pointer().x << "\nA:\n"
        << a.lette << "\nB:\n"
        << b.lette;
}

TEST_F(Sessione, UnaFineConMaiuscoloTenutoLoLasciaAndareSuB) {
    const auto maiuscoloA = WireKeyCodes::x11(server.a.name())->keycode(56);
    const auto maiuscoloB = WireKeyCodes::x11(server.b.name())->keycode(56);
    ASSERT_TRUE(maiuscoloA && maiuscoloB);
    utenteA.key(*maiuscoloA, true);
    ASSERT_TRUE(entro(10s, [&] { return utenteB.keyHeld(*maiuscoloB); })) << b.lette;
    // A goes without a word: B's link falls silent and ends.
    a.uccidi();
    ASSERT_TRUE(b.riga("riga " + L10n::format("pcl.lascio.andare.tasti.pulsanti", {1, 0}))) << b.lette;
    EXPECT_FALSE(utenteB.keyHeld(*maiuscoloB));
    utenteA.key(*maiuscoloA, false);
}

TEST_F(Sessione, StaccaEPoiComandaSubitoLaFineTardivaDelPrimoCollegamentoLasciaVivereIlSecondo) {
    a.scrivi("stacca");
    a.scrivi("comanda " + porta);
    // B may still hold the first link when the second dial reaches it: that
    // one is turned away as busy, and asked again.
    const auto occupato = "riga " + L10n::format("pcl.occupato.comanda", {"altro"});
    const auto pronto = "riga " + L10n::format("pcl.porta.cursore.bordo.continua",
                                               {BordoDiUscita(BordoDiUscita::destro).descrizione()});
    const auto fine = std::chrono::steady_clock::now() + 20s;
    bool partito = false;
    while (!partito && std::chrono::steady_clock::now() < fine) {
        const auto letta = a.riga("riga ", 1s);
        if (!letta) continue;
        if ("riga " + *letta == occupato) a.scrivi("comanda " + porta);
        partito = "riga " + *letta == pronto;
    }
    ASSERT_TRUE(partito) << a.lette;
    // B saw the first link end before the second began.
    ASSERT_TRUE(b.riga("stato inAscolto ")) << b.lette;
    ASSERT_TRUE(b.riga("stato collegato ")) << b.lette;

    utenteA.moveTo(1919, 540);
    for (int i = 0; i < 15; ++i)
        utenteA.moveBy(3, 0);
    ASSERT_TRUE(a.riga("riga " + L10n::text("pcl.controllo.passato.all.altro"))) << a.lette;
    ASSERT_TRUE(entro(10s, [&] { return utenteB.pointer().x < 10; })) << b.lette;
    const auto entrata = utenteB.pointer().x;
    utenteA.moveBy(100, 0);
    EXPECT_TRUE(entro(10s, [&] { return utenteB.pointer().x == entrata + 100; }))
        << "B's pointer at " << utenteB.pointer().x << "\nA:\n" << a.lette << "\nB:\n" << b.lette;
    EXPECT_EQ(b.lette.find("stato inAscolto", b.lette.rfind("stato collegato")), std::string::npos)
        << "the second session ended on B:\n" << b.lette;
}

TEST_F(Sessione, LaDisposizioneCambiataDiBGiungeDiNuovoAdA) {
    // Whether, pushed hard right and then back by 100, B's pointer settles
    // 100 short of `destra`: A's far desk then ends where B's does.
    const auto finisceA = [&](int destra) {
        const auto fine = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < fine) {
            for (int i = 0; i < 15; ++i)
                utenteA.moveBy(300, 0);
            utenteA.moveBy(-100, 0);
            utenteA.sync();
            if (entro(1s, [&] { return utenteB.pointer().x == destra - 1 - 100; })) return true;
        }
        return false;
    };
    ASSERT_TRUE(finisceA(1920 + 1280)) << "B's two screens, pointer at " << utenteB.pointer().x;
    // With one screen left, a desk still two screens wide would leave B's
    // pointer at its edge, pinned there by the X server.
    ASSERT_EQ(server.b.run({"xrandr", "--output", "DUMMY1", "--off"}), 0);
    EXPECT_TRUE(finisceA(1920)) << "pointer at " << utenteB.pointer().x << "\n" << b.lette;
    ASSERT_EQ(server.b.run({"xrandr", "--output", "DUMMY1", "--mode", "orvanto1280x1024", "--right-of", "DUMMY0"}),
              0);
    EXPECT_TRUE(finisceA(1920 + 1280)) << "pointer at " << utenteB.pointer().x << "\n" << b.lette;
}

TEST_F(Sessione, BFermoLiberaIlPuntatoreDiAEntroQuattroSecondi) {
    ASSERT_FALSE(utenteA.grabPointer()) << "A's pointer is held while away";
    EXPECT_TRUE(liberoDopo([&] { b.ferma(); }, 4s)) << "B stopped: its silence ends the session\n" << a.lette;
}

TEST_F(Sessione, BUccisoLiberaSubitoIlPuntatoreDiA) {
    ASSERT_FALSE(utenteA.grabPointer()) << "A's pointer is held while away";
    EXPECT_TRUE(liberoDopo([&] { b.uccidi(); }, 1s)) << "B killed: its link ends at once\n" << a.lette;
}

// Whatever a screen locker starts on lets its grab succeed: the sleep, a
// lock, the session left or idle, the X screen saver forced on or on by its
// time-out (as xss-lock starts a locker).
TEST_F(Sessione, IlSonnoUnBloccoLaSessioneLasciataOInattivaOIlSalvaschermoSuALiberanoIlPuntatore) {
    struct Evento {
        std::string nome;
        std::function<void()> fai;
        std::chrono::seconds attesa = 2s;
    };
    const auto lato = [&](const std::string& comando) { return [this, comando] { a.scrivi(comando); }; };
    const auto xset = [&](std::vector<std::string> argomenti) {
        argomenti.insert(argomenti.begin(), "xset");
        return [this, argomenti] { ASSERT_EQ(server.a.run(argomenti), 0); };
    };
    const std::vector<Evento> eventi{
        {"sonno", lato("sonno")},
        {"blocco", lato("blocco")},
        {"lasciata", lato("lasciata")},
        {"inattiva", lato("inattiva")},
        {"salvaschermo forzato", xset({"s", "activate"})},
        // A second after the push's last move, and the time to see it.
        {"salvaschermo a tempo", xset({"s", "1", "1"}), 5s},
    };
    for (const auto& evento : eventi) {
        SCOPED_TRACE(evento.nome);
        if (evento.nome != "sonno") {
            a.scrivi("stacca");
            ASSERT_TRUE(b.riga("stato inAscolto ")) << b.lette;
            ASSERT_NO_FATAL_FAILURE(comandaEPassa());
        }
        ASSERT_FALSE(utenteA.grabKeyboard()) << "A's keyboard is held while away";
        ASSERT_FALSE(utenteA.grabPointer()) << "A's pointer is held while away";
        EXPECT_TRUE(liberoDopo(evento.fai, evento.attesa)) << a.lette;
    }
}

TEST_F(Sessione, CinquecentoTastiInUnSecondoNonLascianoNullaPremutoSuB) {
    const auto tasti = WireKeyCodes::x11(server.a.name());
    std::vector<std::uint8_t> lettere;
    for (std::uint16_t codice = 0; codice < 10; ++codice)
        if (const auto k = tasti->keycode(codice)) lettere.push_back(*k);
    ASSERT_FALSE(lettere.empty());
    for (int n = 0; n < 500; ++n) {
        utenteA.key(lettere[std::size_t(n) % lettere.size()], true);
        utenteA.key(lettere[std::size_t(n) % lettere.size()], false);
    }
    utenteA.sync();
    a.scrivi("stacca");
    // B counts by its own clock, as the records reach it: the test can only
    // tell that some were dropped (the cap itself is measured by the engine's tests).
    const auto modello = L10n::text("pcl.tasti.scartati");
    const auto scartati = b.riga("riga " + modello.substr(0, modello.find("%@")));
    ASSERT_TRUE(scartati) << b.lette;
    EXPECT_GT(std::stol(*scartati), 0) << *scartati;
    const auto tastiB = WireKeyCodes::x11(server.b.name());
    for (std::uint16_t codice = 0; codice < 10; ++codice) {
        if (const auto k = tastiB->keycode(codice)) {
            EXPECT_FALSE(utenteB.keyHeld(*k)) << codice;
        }
    }
}

// A commanding A whose fixture calls its cable to B Wi-Fi; B asks its user
// before it lets A in. Wi-Fi stops being allowed on A while B's question is
// open: when B says yes, A's session never starts.
TEST(StradaWiFi, VietataDuranteLaChiamataNessunaSessione) {
    const auto permesso = L10n::text("pcl.raggiunge.solo.via.permesso");
    struct Caso {
        std::string comando;
        std::string riga; // how A's log line ends
    };
    for (const auto& caso : {
             Caso{"lockdown", L10n::text("pcl.lockdown.stacco")},
             Caso{"wifi 0", permesso.substr(permesso.find("%@") + 2)},
         }) {
        SCOPED_TRACE(caso.comando);
        TwoCables cavi(79);
        if (!cavi.skipReason.empty()) GTEST_SKIP() << cavi.skipReason;
        Lato b("", {"ip", "netns", "exec", cavi.listener},
               {"--interfaccia", "cavo", cavi.wifiListener, cavi.wifiAddress});
        Lato a("", {"ip", "netns", "exec", cavi.caller}, {"--interfaccia", "wifi", cavi.wifiCaller, "10.79.2.1"});
        ASSERT_TRUE(a.riga("chiave ")) << a.lette;
        ASSERT_TRUE(b.riga("chiave ")) << b.lette;
        b.scrivi("accendi");
        const auto porta = b.riga("stato inAscolto ");
        ASSERT_TRUE(porta) << b.lette;

        a.scrivi("comanda " + *porta + " " + cavi.wifiAddress);
        ASSERT_TRUE(b.riga("richiesta ")) << "A:\n" << a.lette << "\nB:\n" << b.lette;
        a.scrivi(caso.comando);
        ASSERT_TRUE(a.riga("fatto ")) << a.lette;
        b.scrivi("rispondi si");

        bool chiusa = false;
        const auto fine = std::chrono::steady_clock::now() + 15s;
        while (!chiusa && std::chrono::steady_clock::now() < fine) {
            if (const auto letta = a.riga("riga ", fine - std::chrono::steady_clock::now()))
                chiusa = letta->ends_with(caso.riga);
        }
        ASSERT_TRUE(chiusa) << "A:\n" << a.lette << "\nB:\n" << b.lette;
        EXPECT_EQ(a.lette.find("stato collegato"), std::string::npos) << a.lette;
        // B's side of the link ends with it.
        EXPECT_TRUE(b.riga("stato inAscolto ")) << b.lette;
    }
}

// The resident memory of a process, in KiB.
long memoriaDi(pid_t pid) {
    std::ifstream stato("/proc/" + std::to_string(pid) + "/status");
    for (std::string riga; std::getline(stato, riga);)
        if (riga.starts_with("VmRSS:")) return std::stol(riga.substr(6));
    return -1;
}

// A text copied once, as users copy, can be pasted on the other machine a
// moment later: the clipboard's change notice, not a poll, starts its trip.
TEST_F(Sessione, UnTestoCopiatoUnaVoltaSuASiIncollaSuBPocoDopo) {
    testclipboard::Proprietario editorA(server.a.name());
    testclipboard::Incollatore incollatoreB(server.b.name());
    ASSERT_TRUE(editorA.running() && !incollatoreB.broken());
    std::vector<double> ms;
    for (int volta = 0; volta < 15; ++volta) {
        // The user's pause between two copies, of another length each time.
        entro(std::chrono::milliseconds(100 + 37 * volta % 200), [] { return false; });
        const std::string testo = "copiato una volta, la " + std::to_string(volta);
        const auto copiato = std::chrono::steady_clock::now();
        ASSERT_TRUE(editorA.copia(testclipboard::testo(testo)));
        const auto incollato = [&] {
            const auto letto = incollatoreB.chiedi("UTF8_STRING");
            return letto && letto->dati == testo;
        };
        const auto fine = copiato + 10s;
        while (!incollato())
            ASSERT_TRUE(std::chrono::steady_clock::now() < fine) << testo << " never reached B\n" << b.lette;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - copiato).count());
    }
    std::sort(ms.begin(), ms.end());
    // A poll every 0.5 s would put the median near 250 ms.
    EXPECT_LT(ms[ms.size() / 2], 100.0) << "fastest " << ms.front() << " ms, slowest " << ms.back() << " ms";
}

// A side that stops taking clipboard texts says so, and the other then
// sends none, as the traffic from B's port shows; switched on, texts go again.
TEST_F(Sessione, ConGliAppuntiSpentiSuABNonGliMandaNullaFinCheNonSiRiaccendono) {
    TrafficoTcp daB("lo", static_cast<std::uint16_t>(std::stoi(porta)));
    if (!daB.pronto()) GTEST_SKIP() << "no packet capture on lo here";
    testclipboard::Proprietario editorB(server.b.name());
    ASSERT_TRUE(editorB.running());
    // Far more than the heartbeats of the time given.
    constexpr std::size_t lungo = 10000;
    const auto copiaSuB = [&](char lettera) {
        const auto prima = daB.byte();
        EXPECT_TRUE(editorB.copia(testclipboard::testo(std::string(lungo, lettera))));
        return prima;
    };
    const auto mandato = [&](std::uint64_t prima, std::chrono::steady_clock::duration attesa) {
        return entro(attesa, [&] { return daB.byte() - prima >= lungo; });
    };
    EXPECT_TRUE(mandato(copiaSuB('p'), 10s)) << b.lette;

    a.scrivi("appunti 0");
    ASSERT_TRUE(a.riga("fatto appunti")) << a.lette;
    ASSERT_TRUE(b.riga("riga " + L10n::text("pcl.appunti.altro.spento"))) << b.lette;
    const auto spento = copiaSuB('q');
    EXPECT_FALSE(mandato(spento, 2s)) << daB.byte() - spento << " bytes from B after A switched off";

    a.scrivi("appunti 1");
    ASSERT_TRUE(b.riga("riga " + L10n::text("pcl.appunti.altro.acceso"))) << b.lette;
    EXPECT_TRUE(mandato(copiaSuB('r'), 10s)) << b.lette;
    EXPECT_TRUE(a.riga("riga " + L10n::format("pcl.appunti.ricevuti.dall.altro", {std::int64_t(lungo)}))) << a.lette;
}

TEST_F(Sessione, DiecimilaMovimentiMentreBEOccupatoArrivanoComeLUltimo) {
    // The far cursor comes in at B's left edge, then goes 100 to the right.
    ASSERT_TRUE(entro(10s, [&] { return utenteB.pointer().x < 10; })) << b.lette;
    const auto entrata = utenteB.pointer().x;
    utenteA.moveBy(100, 0);
    ASSERT_TRUE(entro(10s, [&] { return utenteB.pointer().x == entrata + 100; })) << b.lette;
    const auto x0 = utenteB.pointer().x;
    const auto primaKiB = memoriaDi(b.pid());
    b.scrivi("tieni 3000");
    for (int n = 0; n < 10000; ++n)
        utenteA.moveBy(n % 2 ? -1 : 1, 0);
    utenteA.moveBy(37, 0);
    utenteA.sync();
    const auto duranteKiB = memoriaDi(b.pid());
    EXPECT_LT(duranteKiB - primaKiB, 16 * 1024)
        << "B's memory grew from " << primaKiB << " KiB to " << duranteKiB;
    EXPECT_TRUE(entro(10s, [&] { return utenteB.pointer().x == x0 + 37; }))
        << "B's pointer at " << utenteB.pointer().x << ", expected " << x0 + 37;
}

} // namespace
