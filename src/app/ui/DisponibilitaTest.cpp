#include "app/ui/RolePickerWindow.hpp"
#include "app/ui/SoftButton.hpp"
#include "foundation/L10n.hpp"
#include "support/OffscreenApplication.hpp"

#include <QHelpEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <string>

namespace orvanto {
namespace {

QString testo(const char* chiave) { return QString::fromStdString(L10n::text(chiave)); }

// What the user sees on resting the pointer over `dove` in `widget`.
QString suggerimento(QWidget& widget, QPoint dove) {
    QToolTip::hideText();
    QHelpEvent evento(QEvent::ToolTip, dove, widget.mapToGlobal(dove));
    QApplication::sendEvent(&widget, &evento);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

class DisponibilitaTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
    void TearDown() override { QToolTip::hideText(); }
};

// The assistants window is not built: the start window's button says so.
TEST_F(DisponibilitaTest, TheStartWindowsAssistantsButtonIsDisabledAndSaysSo) {
    RolePickerWindow finestra;
    finestra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    QPushButton* pulsante = finestra.assistantsButton();
    EXPECT_FALSE(pulsante->isEnabled());
    EXPECT_EQ(suggerimento(*pulsante, pulsante->rect().center()), testo("common.not_available_yet"));
    EXPECT_TRUE(finestra.helpButton()->isEnabled()) << "the guide is built";
}

} // namespace
} // namespace orvanto
