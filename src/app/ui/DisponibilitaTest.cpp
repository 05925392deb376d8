#include "app/ui/BaseMenuIcona.hpp"
#include "app/ui/MenuApp.hpp"
#include "app/ui/RolePickerWindow.hpp"
#include "app/ui/SoftButton.hpp"
#include "foundation/L10n.hpp"
#include "support/OffscreenApplication.hpp"

#include <QAction>
#include <QHelpEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

QAction* voce(const QMenu& menu, const QString& titolo) {
    for (QAction* action : menu.actions())
        if (action->text() == titolo) return action;
    return nullptr;
}

class DisponibilitaTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
    void TearDown() override { QToolTip::hideText(); }
};

// The guide, the assistants, the feedback form and the receiver-only
// edition's flows are not built: their entries say so and do nothing.
TEST_F(DisponibilitaTest, EntriesOfFeaturesNotBuiltAreDisabledAndSaySo) {
    struct Menu {
        const char* nome;
        std::function<void(QMenu&)> riempi;
        std::vector<QString> voci;
    };
    MenuPrincipale principale;
    const std::vector<Menu> menu{
        {"application menu",
         [&principale](QMenu& menu) {
             principale = MenuApp::costruisci();
             menu.addActions(principale.applicazione->actions());
             menu.setToolTipsVisible(principale.applicazione->toolTipsVisible());
         },
         {testo("mainmenu.tutorial")}},
        {"tray menu",
         [](QMenu& menu) {
             auto* base = new BaseMenuIcona([] {}, [] {});
             base->setParent(&menu);
             base->menu(menu);
         },
         {testo("mainmenu.tutorial"), testo("menubar.feedback")}},
        {"receiver-only edition's entries",
         [](QMenu& menu) { BaseMenuIcona::vociTindro(menu); },
         {testo("menubar.feedback")}},
    };
    for (const Menu& caso : menu) {
        SCOPED_TRACE(caso.nome);
        QMenu aperto;
        caso.riempi(aperto);
        aperto.popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&aperto));
        for (const QString& titolo : caso.voci) {
            SCOPED_TRACE(titolo.toStdString());
            QAction* trovata = voce(aperto, titolo);
            ASSERT_NE(trovata, nullptr);
            EXPECT_FALSE(trovata->isEnabled());
            EXPECT_EQ(suggerimento(aperto, aperto.actionGeometry(trovata).center()),
                      testo("common.not_available_yet"));
        }
        aperto.close();
    }
}

TEST_F(DisponibilitaTest, TheStartWindowsGuideAndAssistantsButtonsAreDisabledAndSaySo) {
    RolePickerWindow finestra;
    finestra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&finestra));
    for (QPushButton* pulsante : {static_cast<QPushButton*>(finestra.helpButton()),
                                  static_cast<QPushButton*>(finestra.assistantsButton())}) {
        EXPECT_FALSE(pulsante->isEnabled());
        EXPECT_EQ(suggerimento(*pulsante, pulsante->rect().center()), testo("common.not_available_yet"));
    }
}

} // namespace
} // namespace orvanto
