// Two control engines in two processes on 127.0.0.1, each with its own
// folders, identity and X server: A on Xvfb commands, B on an Xorg dummy
// with two monitors obeys, having stored an allow for A's key.

#include "control/BordoDiUscita.hpp"
#include "foundation/L10n.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/input/TestInputClient.hpp"
#include "support/ChildProcess.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"

#include <chrono>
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
    explicit Lato(const std::string& display) {
        const auto& c = casa_.path();
        processo_ = spawnChild({MOTORE_CONTROLLO},
                               {"HOME=" + c.string(), "XDG_DATA_HOME=" + (c / "dati").string(),
                                "XDG_CONFIG_HOME=" + (c / "config").string(),
                                "XDG_STATE_HOME=" + (c / "stato").string(), "DISPLAY=" + display,
                                "ORVANTO_PREFERENZE_PROVA="},
                               true, true);
    }
    ~Lato() {
        if (processo_.pid > 0) {
            ::kill(processo_.pid, SIGKILL);
            waitForChild(processo_.pid);
        }
        for (int fd : {processo_.input, processo_.output})
            if (fd >= 0) ::close(fd);
    }

    bool partito() const { return processo_.pid > 0; }
    void scrivi(const std::string& comando) {
        const std::string riga = comando + "\n";
        (void)!::write(processo_.input, riga.data(), riga.size());
    }
    // The rest of the next line that begins with `inizio`, within `attesa`;
    // the lines before it are kept in `lette`.
    std::optional<std::string> riga(const std::string& inizio,
                                    std::chrono::steady_clock::duration attesa = 15s) {
        const auto fine = std::chrono::steady_clock::now() + attesa;
        while (const auto letta = readLineWithin(processo_.output, fine - std::chrono::steady_clock::now())) {
            lette += *letta + "\n";
            if (letta->starts_with(inizio)) return letta->substr(inizio.size());
        }
        return std::nullopt;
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

TEST(ControlloSessioniDueProcessi, ACommandaEBObbedisceIlPuntatoreDiBSegueLeSpinteSuA) {
    DueServer server;
    if (!server.perche.empty()) GTEST_SKIP() << server.perche;
    Lato a(server.a.name());
    Lato b(server.b.name());
    ASSERT_TRUE(a.partito() && b.partito());
    const auto chiaveA = a.riga("chiave ");
    ASSERT_TRUE(chiaveA) << a.lette;
    ASSERT_TRUE(b.riga("chiave ")) << b.lette;

    b.scrivi("consenti " + *chiaveA);
    b.scrivi("accendi");
    const auto porta = b.riga("stato inAscolto ");
    ASSERT_TRUE(porta) << b.lette;
    a.scrivi("comanda " + *porta);
    ASSERT_TRUE(b.riga("stato collegato ")) << b.lette;
    ASSERT_TRUE(a.riga("stato collegato ")) << a.lette;

    // Pushed through A's right edge, then moved on once control has passed.
    const auto pronto = L10n::format("pcl.porta.cursore.bordo.continua",
                                     {BordoDiUscita(BordoDiUscita::destro).descrizione()});
    ASSERT_TRUE(a.riga("riga " + pronto)) << a.lette;
    TestInputClient utenteA(server.a.name());
    TestInputClient utenteB(server.b.name());
    ASSERT_TRUE(utenteA.connected() && utenteB.connected());
    const auto primaSuB = utenteB.pointer();
    utenteA.moveTo(1919, 540);
    for (int i = 0; i < 15; ++i)
        utenteA.moveBy(3, 0);
    ASSERT_TRUE(a.riga("riga " + L10n::text("pcl.controllo.passato.all.altro"))) << a.lette;
    for (int i = 0; i < 3; ++i)
        utenteA.moveBy(100, 0);
    const auto fine = std::chrono::steady_clock::now() + 10s;
    auto suB = utenteB.pointer();
    while ((suB.x == primaSuB.x && suB.y == primaSuB.y) || suB.x < 250) {
        ASSERT_LT(std::chrono::steady_clock::now(), fine)
            << "B's pointer at " << suB.x << "," << suB.y << "\nA:\n"
            << a.lette << "\nB:\n"
            << b.lette;
        b.riga("#", 50ms); // reads what B says meanwhile
        suB = utenteB.pointer();
    }
    EXPECT_GE(suB.x, 250);

    a.scrivi("esci");
    b.scrivi("esci");
}

} // namespace
