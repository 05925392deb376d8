// The notices of outside commands on a real X server with a window manager.

#include "connector/ui/AvvisiComandi.hpp"

#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class AvvisiComandiTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        auto& application = XvfbApplication<QApplication>::shared("1280x800x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        static TestWindowManager* unico = new TestWindowManager(application.server().name());
        if (!unico->running()) GTEST_SKIP() << "no window manager: " << unico->failure();
    }
    void TearDown() override {
        avvisi.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<QMessageBox*> aperti() const {
        std::vector<QMessageBox*> tutti;
        for (const auto& a : avvisi->avvisiAperti())
            if (a) tutti.push_back(a.data());
        return tutti;
    }

    std::unique_ptr<AvvisiComandi> avvisi = std::make_unique<AvvisiComandi>();
};

TEST_F(AvvisiComandiTest, TheSameRefusalShowsOnceWithoutTakingTheFocus) {
    QWidget davanti;
    davanti.setWindowTitle(QStringLiteral("davanti"));
    davanti.show();
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == &davanti; }, 20s));

    for (int i = 0; i < 5; ++i) avvisi->mostra("estendi lo schermo", "Il Lockdown è attivo.");
    const auto tutti = aperti();
    ASSERT_EQ(tutti.size(), 1u);
    QMessageBox* avviso = tutti.front();
    ASSERT_TRUE(runEventsUntil([&] { return avviso->isVisible(); }, 20s));
    // Long enough for the window manager to have given it the focus, had it wanted to.
    runEventsUntil([] { return false; }, 500ms);
    EXPECT_EQ(QApplication::activeWindow(), &davanti);
    EXPECT_EQ(avviso->textFormat(), Qt::PlainText);
    EXPECT_EQ(avviso->informativeText().toStdString(), "Il Lockdown è attivo.");
    const auto pulsanti = avviso->findChildren<QPushButton*>();
    ASSERT_EQ(pulsanti.size(), 1);
    EXPECT_EQ(pulsanti.front()->accessibleName(), pulsanti.front()->text());

    // Closed by its button, it is off the list; the same refusal shows again.
    pulsanti.front()->click();
    EXPECT_TRUE(aperti().empty());
    avvisi->mostra("estendi lo schermo", "Il Lockdown è attivo.");
    EXPECT_EQ(aperti().size(), 1u);
}

TEST_F(AvvisiComandiTest, AtMostFourAreOpenTheOldestClosing) {
    for (int i = 1; i <= 6; ++i) avvisi->mostra("ferma", "motivo " + std::to_string(i));
    const auto tutti = aperti();
    ASSERT_EQ(tutti.size(), AvvisiComandi::massimi);
    EXPECT_EQ(tutti.front()->informativeText().toStdString(), "motivo 3");
    EXPECT_EQ(tutti.back()->informativeText().toStdString(), "motivo 6");
}

// The two modal questions: the button pressed, Escape the last one.
TEST_F(AvvisiComandiTest, TheModalQuestionAnswersItsButtonAndEscapeTheLast) {
    const std::vector<std::string> pulsanti{"Permetti sempre", "Permetti questa volta", "Non permettere"};
    const auto rispondi = [](std::function<void(QMessageBox&)> azione) {
        // Once the question is up, from inside its own loop.
        auto* sonda = new QTimer;
        QObject::connect(sonda, &QTimer::timeout, sonda, [sonda, azione] {
            auto* domanda = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!domanda || !domanda->isVisible()) return;
            sonda->stop();
            sonda->deleteLater();
            azione(*domanda);
        });
        sonda->start(50);
    };
    rispondi([](QMessageBox& d) {
        EXPECT_EQ(d.textFormat(), Qt::PlainText);
        EXPECT_EQ(d.text().toStdString(), "Eseguire «estendi»?");
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(AvvisiComandi::domanda("Eseguire «estendi»?", "<b>x</b>", pulsanti), 2u);
    rispondi([](QMessageBox& d) {
        for (auto* b : d.buttons())
            if (b->text() == QStringLiteral("Permetti questa volta")) b->click();
    });
    EXPECT_EQ(AvvisiComandi::domanda("Eseguire «estendi»?", "", pulsanti), 1u);
}

} // namespace
} // namespace orvanto
