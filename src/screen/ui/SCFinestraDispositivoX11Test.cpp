#include "screen/ui/SCFinestraDispositivo.hpp"

#include "mirror/MotoreSpecchio.hpp"
#include "platform/audio/FakeSystemAudioTap.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TabStops.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Where the window manager really puts a device window: centred when it
// opens, and centred again when opened after the user closed it.
class SCFinestraDispositivoX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        auto& application = XvfbApplication<QApplication>::shared("1280x800x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        static TestWindowManager* manager = new TestWindowManager(application.server().name());
        if (!manager->running()) GTEST_SKIP() << "no window manager: " << manager->failure();
        deposito = Defaults::suite("schermo", cartella.path());
        motore = std::make_unique<TestMotoreSchermo>(coda, *deposito);
        disponibilita = std::make_unique<DisponibilitaAudio>(std::make_shared<FakeSystemAudioTap>(), coda);
        SCFinestraDispositivo::ambiente() = {motore.get(), &specchio, disponibilita.get(), &coda};
    }

    void TearDown() override {
        delete SCFinestraDispositivo::finestra(d.id());
        SCFinestraDispositivo::ambiente() = {};
    }

    // The window's frame centre, once the manager has mapped it.
    bool centrata(QWidget& w) {
        const QPoint centro = QApplication::primaryScreen()->availableGeometry().center();
        return runEventsUntil(
            [&] {
                const QPoint c = w.frameGeometry().center();
                return w.isVisible() && std::abs(c.x() - centro.x()) <= 20 && std::abs(c.y() - centro.y()) <= 40;
            },
            5s, &coda);
    }

    MainQueue& coda = MainQueue::shared();
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito;
    std::unique_ptr<TestMotoreSchermo> motore;
    std::unique_ptr<DisponibilitaAudio> disponibilita;
    MotoreSpecchio specchio;
    DispositivoSchermo d = [] {
        DispositivoSchermo dispositivo;
        dispositivo.nome = "Studio di Anna";
        dispositivo.servizio = "Studio._orvanto";
        dispositivo.codice = "X11-1";
        return dispositivo;
    }();
};

TEST_F(SCFinestraDispositivoX11Test, ClosingHidesAndReopeningCentresUnderTheWindowManager) {
    SCFinestraDispositivo::mostra(d);
    auto* finestra = SCFinestraDispositivo::finestra(d.id());
    ASSERT_TRUE(finestra);
    ASSERT_TRUE(centrata(*finestra));

    finestra->move(40, 50);
    ASSERT_TRUE(runEventsUntil([&] { return finestra->pos().x() < 200; }, 5s, &coda));
    finestra->close();
    ASSERT_TRUE(runEventsUntil([&] { return !finestra->isVisible(); }, 5s, &coda));
    EXPECT_EQ(SCFinestraDispositivo::finestra(d.id()), finestra) << "closing only hides";
    SCFinestraDispositivo::mostra(d);
    EXPECT_TRUE(centrata(*finestra));
}

// Escape and Ctrl+W close the device window, as they close a desktop's
// own windows; every stop of Tab in it is a visible control with a name.
TEST_F(SCFinestraDispositivoX11Test, EscapeAndCtrlWCloseItAndEveryTabStopIsAVisibleNamedControl) {
    struct Tasto {
        const char* nome;
        Qt::Key tasto;
        Qt::KeyboardModifiers modificatori;
    };
    for (const Tasto& t : {Tasto{"Escape", Qt::Key_Escape, Qt::NoModifier}, Tasto{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}) {
        SCFinestraDispositivo::mostra(d);
        auto* finestra = SCFinestraDispositivo::finestra(d.id());
        ASSERT_TRUE(finestra);
        ASSERT_TRUE(runEventsUntil([&] { return finestra->isActiveWindow(); }, 5s, &coda)) << t.nome;
        QWidget* fuoco = QApplication::focusWidget();
        QTest::keyClick(fuoco ? fuoco : finestra, t.tasto, t.modificatori);
        EXPECT_TRUE(runEventsUntil([&] { return !finestra->isVisible(); }, 5s, &coda)) << t.nome << " left it open";
    }

    SCFinestraDispositivo::mostra(d);
    auto* finestra = SCFinestraDispositivo::finestra(d.id());
    ASSERT_TRUE(runEventsUntil([&] { return finestra->isActiveWindow(); }, 5s, &coda));
    if (!QApplication::focusWidget()) QTest::keyClick(finestra, Qt::Key_Tab);
    const auto fermate = fermateTab(*finestra);
    EXPECT_TRUE(visibiliENominate(fermate));
}

} // namespace
} // namespace orvanto
