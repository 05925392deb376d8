#include "receiver/ui/DisconnectOverlay.hpp"

#include "support/EventLoopWait.hpp"
#include "support/OffscreenApplication.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class DisconnectOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        offscreenApplication();
        finestra = std::make_unique<QWidget>();
        finestra->resize(1280, 800);
        overlay = new DisconnectOverlay(finestra.get());
        overlay->setGeometry(finestra->rect());
        finestra->show();
        finestra->activateWindow();
    }
    std::unique_ptr<QWidget> finestra;
    DisconnectOverlay* overlay = nullptr;
};

TEST_F(DisconnectOverlayTest, ShowHideShowWithinTheFadeStaysVisible) {
    EXPECT_TRUE(overlay->isHidden());
    overlay->show();
    overlay->hide();
    overlay->show();
    ASSERT_TRUE(runEventsUntil([&] { return overlay->opacita() >= 1.0; }, 3s));
    runEventsUntil([] { return false; }, 500ms);
    EXPECT_TRUE(overlay->isVisible()) << "the fade-out's end does not hide a cover shown again";
    overlay->hide();
    ASSERT_TRUE(runEventsUntil([&] { return overlay->isHidden(); }, 3s));
    overlay->hide();
    EXPECT_TRUE(overlay->isHidden());
}

TEST_F(DisconnectOverlayTest, TheFailureLookWrapsTextsKeepsTheWidthAndItsButtonCalls) {
    const QSize prima = overlay->card()->size();
    EXPECT_EQ(prima, QSize(380, 290));
    overlay->showFailure("Risoluzione troppo alta",
                         QString("Questo computer non riesce a decodificare 6016×3384. ").repeated(6), "Esci");
    EXPECT_TRUE(overlay->isHidden()) << "nothing on screen until show()";
    EXPECT_EQ(overlay->card()->width(), 380);
    EXPECT_GT(overlay->card()->height(), 148);
    EXPECT_TRUE(overlay->subtitleLabel()->wordWrap());
    EXPECT_EQ(overlay->button()->text(), "Esci");
    EXPECT_TRUE(overlay->spinner()->isHidden());

    int premuto = 0;
    overlay->button()->click();
    EXPECT_EQ(premuto, 0) << "no handler: nothing";
    overlay->onReconnectRequested = [&] { ++premuto; };
    overlay->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(finestra.get()));
    QTest::keyClick(finestra.get(), Qt::Key_Return);
    runEventsUntil([&] { return premuto > 0; }, 2s);
    EXPECT_EQ(premuto, 1) << "Return presses the button";
}

} // namespace
} // namespace orvanto
