#include "app/ui/MenuApp.hpp"

#include "foundation/L10n.hpp"
#include "support/CapturedLog.hpp"
#include "support/OffscreenApplication.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

class MenuAppTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
    void TearDown() override { MenuApp::installa(); }

    // A window of the application, shown and active, with the menu in it.
    static std::unique_ptr<QWidget> window() {
        auto shown = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(shown.get());
        layout->addWidget(new QLineEdit(shown.get()));
        MenuApp::mostraIn(*shown);
        shown->show();
        shown->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(shown.get()));
        return shown;
    }
};

std::string text(const char* key) {
    return L10n::text(key);
}

std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> result;
    for (QAction* action : menu.actions())
        result.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return result;
}

TEST_F(MenuAppTest, TheApplicationMenuHasItsEntriesInOrder) {
    MenuPrincipale menu = MenuApp::costruisci([] {});
    const std::vector<std::string> expected{
        text("mainmenu.about"),
        L10n::format("versionnotes.menu", {"4.0.1"}),
        "-",
        text("mainmenu.tutorial"),
        "-",
        text("tn.menu.prepara"),
        text("tn.menu.airdrop"),
        "-",
        L10n::format("mainmenu.quit_format", {"Orvanto"}),
    };
    // The disconnect action is a shortcut only: it is in no menu.
    EXPECT_EQ(titles(*menu.applicazione), expected);
    ASSERT_NE(menu.disconnetti, nullptr);
    EXPECT_EQ(menu.disconnetti->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Period));
    EXPECT_EQ(menu.applicazione->actions().back()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(menu.applicazione->actions()[5]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));

    // Alt and the first letter open it.
    EXPECT_EQ(menu.modifica->title().toStdString(), "&" + text("mainmenu.edit"));
    EXPECT_EQ(titles(*menu.modifica),
              (std::vector<std::string>{text("mainmenu.edit.cut"), text("mainmenu.edit.copy"),
                                        text("mainmenu.edit.paste"), "-", text("mainmenu.edit.select_all")}));

    EXPECT_EQ(MenuApp::costruisci().disconnetti, nullptr);
}

TEST_F(MenuAppTest, EveryWindowShowsTheInstalledMenuAsItsBar) {
    MenuApp::installa();
    auto first = window();
    QMainWindow second;
    MenuApp::mostraIn(second);
    for (QWidget* shown : {first.get(), static_cast<QWidget*>(&second)}) {
        auto* bar = shown->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->actions().size(), 2);
        EXPECT_EQ(bar->actions()[0]->text().toStdString(), "&" + text("common.app_name"));
        EXPECT_EQ(bar->actions()[1]->text().toStdString(), "&" + text("mainmenu.edit"));
    }
    // A new installation replaces the menus in place.
    MenuApp::installa();
    EXPECT_EQ(second.menuBar()->actions().size(), 2);
}

TEST_F(MenuAppTest, TheHiddenDisconnectShortcutLastsUntilAMenuWithoutItIsInstalled) {
    int disconnects = 0;
    MenuApp::installa([&] { ++disconnects; });
    auto shown = window();
    QTest::keyClick(shown.get(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(disconnects, 1);

    MenuApp::installa();
    QTest::keyClick(shown.get(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(disconnects, 1);
    AzioniMenuApp::condiviso().disconnetti();
    EXPECT_EQ(disconnects, 1);
}

TEST_F(MenuAppTest, ShortcutsWorkFromAnyWindowButCtrlEWhileNoStickCanBeMade) {
    int disconnects = 0;
    MenuApp::installa([&] { ++disconnects; });
    auto first = window();
    auto second = window();
    CapturedLog log;
    QTest::keyClick(second.get(), Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(second.get(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(log.lines().empty()) << log.lines()[0];
}

TEST_F(MenuAppTest, EveryWindowGetsTheMenuWhenFirstShownAndABorderlessOneItsShortcutsOnly) {
    int disconnects = 0;
    MenuApp::installa([&] { ++disconnects; });
    QWidget conBordo;
    new QVBoxLayout(&conBordo);
    conBordo.show();
    EXPECT_NE(conBordo.findChild<QMenuBar*>(), nullptr);

    QWidget schermoIntero(nullptr, Qt::Window | Qt::FramelessWindowHint);
    new QVBoxLayout(&schermoIntero);
    schermoIntero.show();
    schermoIntero.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&schermoIntero));
    EXPECT_EQ(schermoIntero.findChild<QMenuBar*>(), nullptr);
    QTest::keyClick(&schermoIntero, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(disconnects, 1);

    // Menus, tooltips and the tray's own widget are no windows of ours.
    QMenu menu;
    QWidget vassoio(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    EXPECT_FALSE(MenuApp::finestraDellApplicazione(menu));
    EXPECT_FALSE(MenuApp::finestraDellApplicazione(vassoio));
    EXPECT_TRUE(MenuApp::finestraDellApplicazione(conBordo));
}

TEST_F(MenuAppTest, EditEntriesActOnTheFocusedFieldAndOnlyWhenItCan) {
    std::unique_ptr<QMenu> edit = MenuModifica::costruisci();
    auto actions = edit->actions();
    QAction* cut = actions[0];
    QAction* copy = actions[1];
    QAction* paste = actions[2];
    QAction* selectAll = actions[4];
    auto enabled = [&] {
        emit edit->aboutToShow();
        std::vector<bool> states;
        for (QAction* action : {cut, copy, paste, selectAll}) states.push_back(action->isEnabled());
        return states;
    };

    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* source = new QLineEdit(QStringLiteral("Mac di Anna"), &host);
    auto* target = new QLineEdit(&host);
    auto* readOnly = new QLineEdit(QStringLiteral("Sola lettura"), &host);
    readOnly->setReadOnly(true);
    auto* button = new QPushButton(QStringLiteral("OK"), &host);
    for (QWidget* widget : std::initializer_list<QWidget*>{source, target, readOnly, button}) layout->addWidget(widget);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QApplication::clipboard()->clear();

    // Columns: cut, copy, paste, select all.
    button->setFocus();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false}));
    source->setFocus();
    source->deselect();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, true})) << "no selection, empty clipboard";
    selectAll->trigger();
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, true}));
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Mac di Anna"));
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true}));
    cut->trigger();
    EXPECT_TRUE(source->text().isEmpty());

    readOnly->setFocus();
    readOnly->selectAll();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, false, true})) << "read-only: copy only";

    target->setFocus();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true, false}));
    paste->trigger();
    EXPECT_EQ(target->text(), QStringLiteral("Mac di Anna"));
}

} // namespace
} // namespace orvanto
