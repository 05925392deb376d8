#include "app/ui/SenzaVassoio.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/ChiusuraPropria.hpp"
#include "support/EventLoopWait.hpp"
#include "support/OffscreenApplication.hpp"

#include <QCloseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Hides instead of closing when asked, as the start window does.
class SiNasconde final : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        hide();
    }
};

// Turns a close down and stays, as the receiver's screen does while a session runs.
class Rifiuta final : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

class SenzaVassoioTest : public ::testing::Test {
protected:
    void SetUp() override {
        offscreenApplication();
        senza = std::make_unique<SenzaVassoio>(SenzaVassoio::Azioni{
            [this] { return vassoio; },
            [this](const std::string& titolo, const std::string& corpo) { avvisi.push_back(titolo + "|" + corpo); },
            [this] { ++uscite; },
        });
        qApp->installEventFilter(senza.get());
    }

    // Closes `w` as the user does (or as the program does, `daSola`), and
    // returns once the application has handled everything the close started.
    void chiudi(QWidget& w, bool daSola = false) {
        if (daSola)
            chiudiDaSola(w);
        else
            w.close();
        bool dopo = false;
        QMetaObject::invokeMethod(qApp, [&dopo] { dopo = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(runEventsUntil([&] { return dopo; }, 5s));
    }

    bool vassoio = false;
    std::vector<std::string> avvisi;
    int uscite = 0;
    std::unique_ptr<SenzaVassoio> senza;
};

TEST_F(SenzaVassoioTest, ClosingTheLastWindowQuitsOnceAndSaysSo) {
    SiNasconde inizio;
    QWidget informazioni;
    inizio.show();
    informazioni.show();
    chiudi(informazioni);
    EXPECT_EQ(uscite, 0) << "another window is still shown";
    chiudi(inizio);
    EXPECT_EQ(uscite, 1);
    ASSERT_EQ(avvisi.size(), 1u);
    EXPECT_EQ(avvisi[0], L10n::text("statusbar.no_tray.title") + "|" + L10n::text("statusbar.no_tray.body"));
    inizio.show();
    chiudi(inizio);
    EXPECT_EQ(uscite, 1) << "already on its way out";
}

TEST_F(SenzaVassoioTest, ATrayOrAWindowThatStaysKeepsTheApplication) {
    vassoio = true;
    SiNasconde inizio;
    inizio.show();
    chiudi(inizio);
    EXPECT_EQ(uscite, 0) << "the tray icon stays";

    vassoio = false;
    Rifiuta schermo;
    schermo.show();
    chiudi(schermo);
    EXPECT_TRUE(schermo.isVisible());
    EXPECT_EQ(uscite, 0) << "the window turned the close down";
    EXPECT_TRUE(avvisi.empty());
}

TEST_F(SenzaVassoioTest, AWindowClosingOnItsOwnKeepsTheApplication) {
    // The receiver's screen closes itself when its session ends or its wait
    // runs out, with no other window shown.
    QWidget schermo;
    schermo.show();
    chiudi(schermo, true);
    EXPECT_FALSE(schermo.isVisible());
    EXPECT_EQ(uscite, 0) << "nobody asked to quit";
    EXPECT_TRUE(avvisi.empty());

    schermo.show();
    chiudi(schermo);
    EXPECT_EQ(uscite, 1) << "the same window closed by the user still counts";
}

} // namespace
} // namespace orvanto
