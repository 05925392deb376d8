// The transfer window on a 1280 × 720 X server managed by openbox, as users
// get it: the window manager frames it, places it and hands out the focus.

#include "transfer/ui/FTTransferWindowController.hpp"

#include "control/ui/ManigliaAllunga.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "control/ui/RigaAllungabile.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/EventLoopWait.hpp"
#include "support/FocusProbe.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestClientWindow.hpp"
#include "support/TestWindowManager.hpp"
#include "support/TrascinaManiglia.hpp"
#include "support/XvfbApplication.hpp"
#include "transfer/TestMotoreTrasferimento.hpp"
#include "transfer/ui/FTStatusRowView.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using St = FTStatusRowView::State;
using W = FTTransferWindowController;

class FinestraTrasferimentoX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        auto& application = XvfbApplication<QApplication>::shared("1280x720x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        display = application.server().name();
        static TestWindowManager* unico = new TestWindowManager(display);
        if (!unico->running()) GTEST_SKIP() << "no window manager: " << unico->failure();
        MotoreTrasferimento::Ambiente ambiente;
        ambiente.casa = casa.path();
        motore = TestMotoreTrasferimento::crea(std::move(ambiente));
        motore->cartellaArrivoFinta = motore->cartellaPredefinita();
        W::usaAmbiente({motore, nullptr, nullptr, nullptr});
    }
    void TearDown() override {
        if (W* f = W::condiviso()) f->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        W::usaAmbiente({});
    }

    bool finche(const std::function<bool()>& fatto) { return runEventsUntil(fatto, 10s, &MainQueue::shared()); }
    static bool incorniciata(const W& f) { return f.frameGeometry().height() > f.geometry().height(); }
    static int barra(const W& f) { return f.frameGeometry().height() - f.geometry().height(); }
    static QRect area(const W& f) { return f.screen()->availableGeometry(); }
    bool perUnSecondo(const std::function<bool()>& vero) { return holdsForASecond(vero, 15s); }
    W& aperta() {
        W::mostra();
        W& f = *W::condiviso();
        EXPECT_TRUE(finche([&] { return f.isVisible() && incorniciata(f); })) << "framed by the window manager";
        return f;
    }

    std::string display;
    TemporaryFolder casa;
    std::shared_ptr<TestMotoreTrasferimento> motore;
};

TEST_F(FinestraTrasferimentoX11, DraggingTheStatusRowThirtyPixelsMakesTheWindowThirtyTallerWithItsTopInPlace) {
    // A name long enough to wrap over many lines once the row is dragged taller.
    std::string nome;
    for (int i = 0; i < 20; ++i)
        nome += "Portatile di Anna ";
    motore->statoFinto = St::connected("Cavo Thunderbolt", nome, 900);
    W& f = aperta();
    ASSERT_TRUE(perUnSecondo([&] { return incorniciata(f); }));
    const QRect prima = f.frameGeometry();
    trascinaManiglia(*f.statusRow()->allungabile().maniglia(), {4.4, 10.3, 20.6, 30});
    EXPECT_TRUE(finche([&] { return f.frameGeometry().height() == prima.height() + 30; }))
        << f.frameGeometry().height() << " from " << prima.height();
    EXPECT_TRUE(perUnSecondo([&] { return f.frameGeometry().top() == prima.top(); }))
        << f.frameGeometry().top() << " from " << prima.top();
}

TEST_F(FinestraTrasferimentoX11, WithThePanelTheWindowStaysWithinTheFreeAreaAndIsLiftedWhenItWouldHangBelow) {
    W& f = aperta();
    ASSERT_TRUE(perUnSecondo([&] { return incorniciata(f); }));
    // Low on the screen, most of it below the free area's bottom edge.
    f.move(f.frameGeometry().left(), area(f).bottom() - 150);
    ASSERT_TRUE(finche([&] { return f.frameGeometry().bottom() > area(f).bottom(); }));

    W::mostraInArrivo("Portatile di Anna", "482913", 20, [](DecisioneFile) {});
    EXPECT_TRUE(perUnSecondo([&] {
        return area(f).contains(f.frameGeometry()) && f.height() <= area(f).height() - barra(f);
    })) << "frame " << f.frameGeometry().top() << "+" << f.frameGeometry().height() << " in " << area(f).top() << "+"
        << area(f).height();
    EXPECT_FALSE(f.pannelloCifre()->isHidden());
}

TEST_F(FinestraTrasferimentoX11, AnIncomingQuestionRaisesTheWindowAndMakesItActiveOverAnotherClient) {
    static const std::string trattenuto = focusFromAnotherClientWithheld(display);
    if (!trattenuto.empty()) GTEST_SKIP() << trattenuto;
    TestClientWindow altro(display, 700, 400);
    ASSERT_TRUE(finche([&] { return altro.framed(); })) << "the other client's window is managed";
    ASSERT_TRUE(altro.activate(2)) << "the user picks the other client's window";

    W::mostraInArrivo("Portatile di Anna", "482913", 20, [](DecisioneFile) {});
    W& f = *W::condiviso();
    EXPECT_TRUE(finche([&] {
        return QApplication::activeWindow() == &f && QApplication::focusWidget() == f.pannelloCifre()->denyButton();
    })) << "the question took no focus from the other client's window";
}

} // namespace
} // namespace orvanto
