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

QString testo(const char* chiave) {
    return QString::fromStdString(L10n::text(chiave));
}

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

// With the assistants window and the guide built, the start window's buttons
// are enabled and no longer say that they are not available yet.
TEST_F(DisponibilitaTest, TheStartWindowsAssistantsAndHelpButtonsAreEnabled) {
    RolePickerWindow finestra;
    finestra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    for (QPushButton* pulsante :
         std::initializer_list<QPushButton*>{finestra.assistantsButton(), finestra.helpButton()}) {
        EXPECT_TRUE(pulsante->isEnabled()) << pulsante->accessibleName().toStdString();
        EXPECT_NE(suggerimento(*pulsante, pulsante->rect().center()), testo("common.not_available_yet"));
    }
}

} // namespace
} // namespace orvanto
