#include "mirror/MotoreSpecchio.hpp"
#include "mirror/ui/SCFinestraSpecchio.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/PulseDaemon.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr auto attesaDelSuono = 20s;
constexpr double livelloTono = -12;

// A device whose sound is a tone played into the null sink "adattatore":
// that sink's monitor is its sound input, "casse" the user's output.
class SCFinestraSpecchioPulseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        auto& application = XvfbApplication<QApplication>::shared("1920x1080x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        if (!daemon.skipReason().empty()) GTEST_SKIP() << daemon.skipReason();
        server = SystemAudioTap::pulse(daemon.server());
        ASSERT_TRUE(finoA([&] { return server->pronto(); }));
        tono.emplace(daemon, 1'000.0, livelloTono, 48'000, "tono-adattatore", 40ms, "adattatore");
        ASSERT_TRUE(finoA([&] { return flussiSu("adattatore") == 1; }));
        SCFinestraSpecchio::serverAudio = [this] { return server; };
        SCFinestraSpecchio::cattura = [](const std::string& id) -> std::optional<DispositivoCattura> {
            DispositivoCattura d;
            d.id = id;
            d.nome = "iPhone col suono";
            d.nodo = "testsrc2=size=1170x2532:rate=30,realtime";
            d.tipo = DispositivoCattura::Tipo::lavfi;
            d.ingressoAudio = "adattatore.monitor";
            return d;
        };
    }

    void TearDown() override {
        if (finestra) finestra->chiudi();
        finestra.reset();
        SCFinestraSpecchio::serverAudio = [] { return SystemAudioTap::condivisa(); };
        SCFinestraSpecchio::suonoLeggibile = [](const DispositivoCattura& c) {
            return !MotoreSpecchio::suonoNegato(c);
        };
        SCFinestraSpecchio::cattura = {};
    }

    bool finoA(const std::function<bool()>& fatto) { return runEventsUntil(fatto, attesaDelSuono, &coda); }

    std::size_t flussiSu(const std::string& sink) const {
        const auto indice = std::to_string(daemon.sinkIndex(sink));
        std::size_t quanti = 0;
        for (const auto& riga : daemon.listShort("sink-inputs"))
            quanti += riga.size() > 1 && riga[1] == indice;
        return quanti;
    }

    void muto(bool valore) {
        // What the engine's settings writer does for this device's name.
        MotoreSpecchio::condiviso().impostaMuto(valore, dispositivo.nome);
        finestra->applicaImpostazioni();
    }

    // The tone's level on the output, or silence, in time.
    bool livello(PulseDaemon::Recorder& uscita, bool tono) {
        return uscita
            .waitForLevel([tono](double l) { return tono ? std::abs(l - livelloTono) < 1.5 : l < -150; },
                          attesaDelSuono)
            .has_value();
    }

    MainQueue& coda = MainQueue::shared();
    PulseDaemon daemon{{{"casse", 48'000, 2}, {"adattatore", 48'000, 2}}, "casse"};
    std::shared_ptr<SystemAudioTap> server;
    std::optional<PulseDaemon::Tone> tono;
    DispositivoUSB dispositivo{"suono-1", "iPhone col suono"};
    std::shared_ptr<SCFinestraSpecchio> finestra;
};

TEST_F(SCFinestraSpecchioPulseTest, TheToneIsOnTheOutputAndMuteSilencesItAtOnce) {
    PulseDaemon::Recorder uscita(daemon, "casse.monitor");
    finestra = SCFinestraSpecchio::crea(dispositivo, coda);
    finestra->mostra(0);
    ASSERT_TRUE(finestra->conSuono());
    EXPECT_TRUE(livello(uscita, true)) << "the tone is not on the output";
    muto(true);
    EXPECT_TRUE(livello(uscita, false)) << "still heard when muted";
    muto(false);
    EXPECT_TRUE(livello(uscita, true)) << "not heard again";
    EXPECT_TRUE(finoA([&] { return finestra->cambiMisura() > 0; }));
}

TEST_F(SCFinestraSpecchioPulseTest, UnreadableSoundNodePlaysThePictureSilently) {
    SCFinestraSpecchio::suonoLeggibile = [](const DispositivoCattura&) { return false; };
    finestra = SCFinestraSpecchio::crea(dispositivo, coda);
    finestra->mostra(0);
    EXPECT_FALSE(finestra->conSuono());
    ASSERT_TRUE(finoA([&] { return finestra->cambiMisura() > 0; })) << "no picture";
    muto(false);
    muto(true);
    runEventsUntil([] { return false; }, 500ms, &coda);
    EXPECT_EQ(flussiSu("casse"), 0u);
    EXPECT_EQ(daemon.recordersOn("adattatore.monitor"), 0);
}

} // namespace
} // namespace orvanto
