#include "app/ui/AppMenuBarController.hpp"

#include "app/AvvioAllAccesso.hpp"
#include "app/ChiusureGlobali.hpp"
#include "app/ui/BaseMenuIcona.hpp"
#include "diagnostics/DiagnosticsLogger.hpp"
#include "foundation/L10n.hpp"
#include "guide/ui/GDCollegamenti.hpp"
#include "guide/ui/GDWindowController.hpp"
#include "support/CapturedLog.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace orvanto {
namespace {

namespace fs = std::filesystem;

// A logger that records what the menu asks of it and can be told to fail.
class RecordingLogger : public DiagnosticsLogger {
  public:
    bool isActive() const override { return active; }
    std::optional<fs::path> avvia() override {
        calls.emplace_back("avvia");
        if (!canStart) return std::nullopt;
        active = true;
        return fs::path("/tmp/log");
    }
    std::optional<fs::path> ferma() override {
        calls.emplace_back("ferma");
        active = false;
        return fs::path("/tmp/log");
    }
    void apriCartellaLog() override { calls.emplace_back("apriCartellaLog"); }

    bool active = false;
    bool canStart = true;
    std::vector<std::string> calls;
};

class TrayMenuTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
    void SetUp() override { setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }
    void TearDown() override {
        apriGuidaSezioneGlobale = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(window)) delete window;
    }

    fs::path autostartEntry() const { return config.path() / "autostart" / "orvanto.desktop"; }

    // Opens the menu as the user does, so that whatever refreshes on opening runs.
    static void open(QMenu& menu) {
        menu.popup(QPoint(0, 0));
        QApplication::processEvents();
        menu.hide();
    }

    static QAction* entry(QMenu& menu, const char* key) {
        QString title = QString::fromStdString(L10n::text(key));
        for (QAction* action : menu.actions())
            if (action->text() == title) return action;
        return nullptr;
    }

    static QMessageBox* openAlert() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) return box;
        return nullptr;
    }

    TemporaryFolder config;
};

std::string text(const char* key) {
    return L10n::text(key);
}

// The entries as they show: titles, separators as "-", hidden ones left out.
std::vector<std::string> shown(const QMenu& menu) {
    std::vector<std::string> titles;
    for (QAction* action : menu.actions()) {
        if (!action->isVisible()) continue;
        titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return titles;
}

TEST_F(TrayMenuTest, TheMenuHasTheCommonEntriesInOrder) {
    AppMenuBarController controller([] {}, [] {});
    const std::vector<std::string> expected{
        text("mainmenu.tutorial"),
        text("menubar.feedback"),
        text("menubar.open_settings"),
        "-",
        text("avvio.login.voce"),
        text("diagnostics_panel.switch_label"),
        text("diagnostics_panel.button.open_logs_dir"),
        "-",
        text("common.button.quit"),
    };
    EXPECT_EQ(shown(controller.menu()), expected);
    // Entries of features not built yet are there, disabled.
    const std::map<std::string, bool> builtOnly{
        {text("mainmenu.tutorial"), GDWindowController::disponibile},
        {text("menubar.feedback"), GDWindowController::disponibile},
        {text("diagnostics_panel.switch_label"), DiagnosticsLogger::disponibile},
        {text("diagnostics_panel.button.open_logs_dir"), DiagnosticsLogger::disponibile},
    };
    for (QAction* action : controller.menu().actions()) {
        if (action->isVisible() && !action->isSeparator()) {
            const auto built = builtOnly.find(action->text().toStdString());
            EXPECT_EQ(action->isEnabled(), built == builtOnly.end() || built->second)
                << action->text().toStdString();
        }
    }
    QAction* quit = entry(controller.menu(), "common.button.quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(entry(controller.menu(), "avvio.login.voce")->isCheckable());
    EXPECT_TRUE(entry(controller.menu(), "diagnostics_panel.switch_label")->isCheckable());
    EXPECT_EQ(controller.statusItem().toolTip().toStdString(), text("common.app_name"));
    EXPECT_FALSE(controller.statusItem().icon().isNull());
    EXPECT_EQ(controller.statusItem().contextMenu(), &controller.menu());
}

TEST_F(TrayMenuTest, AClickOnTheIconOpensItsMenu) {
    AppMenuBarController controller([] {}, [] {});
    EXPECT_TRUE(controller.statusItem().icon().isMask());
    EXPECT_FALSE(controller.menu().isVisible());
    emit controller.statusItem().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(controller.menu().isVisible());
    controller.menu().hide();
}

TEST_F(TrayMenuTest, ATextBesideTheIconIsATooltipAndAGreyedFirstEntry) {
    AppMenuBarController controller([] {}, [] {});
    const auto base = shown(controller.menu());

    controller.mostraTesto("Mac di <b>Anna</b> & Co");
    auto withText = shown(controller.menu());
    ASSERT_EQ(withText.size(), base.size() + 2);
    EXPECT_EQ(withText[0], "Mac di <b>Anna</b> && Co");
    EXPECT_EQ(withText[1], "-");
    EXPECT_FALSE(controller.menu().actions().front()->isEnabled());
    // Markup in a name is shown as typed, never rendered.
    EXPECT_TRUE(
        controller.statusItem().toolTip().contains(QStringLiteral("&lt;b&gt;Anna&lt;/b&gt; &amp; Co")))
        << controller.statusItem().toolTip().toStdString();

    controller.mostraTesto(std::nullopt);
    EXPECT_EQ(shown(controller.menu()), base);
    EXPECT_EQ(controller.statusItem().toolTip().toStdString(), text("common.app_name"));
}

TEST_F(TrayMenuTest, TheLiveControllerIsKnownOnlyWhileItLives) {
    {
        AppMenuBarController controller([] {}, [] {});
        EXPECT_EQ(AppMenuBarController::corrente(), &controller);
        controller.nascondi();
        EXPECT_FALSE(controller.statusItem().isVisible());
        controller.mostra();
    }
    EXPECT_EQ(AppMenuBarController::corrente(), nullptr);
}

TEST_F(TrayMenuTest, GuideAndSettingsEntriesCallTheirActions) {
    std::vector<std::string> calls;
    AppMenuBarController controller([&] { calls.emplace_back("impostazioni"); },
                                    [&] { calls.emplace_back("guida"); });
    entry(controller.menu(), "mainmenu.tutorial")->trigger();
    entry(controller.menu(), "menubar.open_settings")->trigger();
    const std::vector<std::string> expected =
        GDWindowController::disponibile ? std::vector<std::string>{"guida", "impostazioni"}
                                        : std::vector<std::string>{"impostazioni"};
    EXPECT_EQ(calls, expected);
}

TEST_F(TrayMenuTest, OpeningTheMenuRefreshesBothCheckMarks) {
    RecordingLogger logger;
    BaseMenuIcona base([] {}, [] {}, logger);
    QMenu menu;
    base.menu(menu);
    QAction* login = entry(menu, "avvio.login.voce");
    QAction* capture = entry(menu, "diagnostics_panel.switch_label");

    open(menu);
    EXPECT_FALSE(login->isChecked());
    EXPECT_FALSE(capture->isChecked());

    // Changed behind the menu's back: in the autostart folder and by another
    // menu that started the capture.
    config.write("autostart/orvanto.desktop",
                 "[Desktop Entry]\nType=Application\nName=Orvanto\nExec=orvanto\n");
    logger.active = true;
    open(menu);
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(capture->isChecked());

    // Switched off in the desktop's settings, which leave Hidden=true.
    config.write("autostart/orvanto.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n");
    logger.active = false;
    open(menu);
    EXPECT_FALSE(login->isChecked());
    EXPECT_FALSE(capture->isChecked());
    EXPECT_TRUE(logger.calls.empty());
}

TEST_F(TrayMenuTest, TheCaptureSwitchStartsThenStopsAndFollowsTheLogger) {
    RecordingLogger logger;
    BaseMenuIcona base([] {}, [] {}, logger);
    QMenu menu;
    base.menu(menu);
    QAction* capture = entry(menu, "diagnostics_panel.switch_label");
    // Clicked through the entry's own handler: the entry stays disabled
    // until the capture is built.
    VoceLogDiagnostico& voce = base.logDiagnostico();

    voce.clic();
    EXPECT_TRUE(capture->isChecked());
    voce.clic();
    EXPECT_FALSE(capture->isChecked());
    EXPECT_EQ(logger.calls, (std::vector<std::string>{"avvia", "ferma"}));

    // A capture that cannot start leaves the mark off.
    logger.canStart = false;
    voce.clic();
    EXPECT_FALSE(capture->isChecked());

    voce.apriCartella();
    EXPECT_EQ(logger.calls.back(), "apriCartellaLog");
}

TEST_F(TrayMenuTest, TheLoginEntrySwitchesTheAutostartEntry) {
    RecordingLogger logger;
    BaseMenuIcona base([] {}, [] {}, logger);
    QMenu menu;
    base.menu(menu);
    QAction* login = entry(menu, "avvio.login.voce");
    open(menu);

    login->trigger();
    EXPECT_TRUE(fs::exists(autostartEntry()));
    EXPECT_TRUE(login->isChecked());
    login->trigger();
    EXPECT_FALSE(fs::exists(autostartEntry()));
    EXPECT_FALSE(login->isChecked());
    EXPECT_EQ(openAlert(), nullptr);
}

TEST_F(TrayMenuTest, ALoginChangeThatFailsIsExplainedAndTheMarkStaysTrue) {
    CapturedLog log;
    RecordingLogger logger;
    BaseMenuIcona base([] {}, [] {}, logger);
    QMenu menu;
    base.menu(menu);
    QAction* login = entry(menu, "avvio.login.voce");
    config.write("autostart", "a file where the folder should be");
    open(menu);

    login->trigger();
    EXPECT_FALSE(login->isChecked());
    QMessageBox* alert = openAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->text().toStdString(), text("avvio.login.errore.titolo"));
    EXPECT_EQ(alert->informativeText().toStdString(),
              L10n::format("avvio.login.errore.testo", {AvvioAllAccesso::percorsoImpostazioni()}));
    auto buttons = alert->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(alert->defaultButton()->text().toStdString(), text("avvio.login.apri.impostazioni"));

    QAbstractButton* ok = nullptr;
    for (QAbstractButton* button : buttons)
        if (button->text().toStdString() == text("common.button.ok")) ok = button;
    ASSERT_NE(ok, nullptr);
    ok->click();
    QApplication::processEvents();
    EXPECT_EQ(openAlert(), nullptr);
    // OK only closes: the autostart folder is not opened.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("xdg-open"), std::string::npos) << line;
}

TEST_F(TrayMenuTest, FeedbackGoesThroughTheLaunchOpenerWhenThereIsOne) {
    std::vector<int> sections;
    apriGuidaSezioneGlobale = [&](int section) { sections.push_back(section); };
    RecordingLogger logger;
    BaseMenuIcona base([] {}, [] {}, logger);
    QMenu menu;
    base.menu(menu);
    // The entry's own handler: the entry stays disabled until the guide is built.
    base.feedback().clic();
    EXPECT_EQ(sections, std::vector<int>{7});
}

// The feedback page's own view, visible only while the guide shows that page.
TEST_F(TrayMenuTest, FeedbackWithoutAnOpenerOpensTheGuideAtFeedbackItself) {
    QPointer<QWidget> pagina;
    GDCollegamenti::feedback = [&] { return pagina = new QWidget; };
    RecordingLogger logger;
    {
        BaseMenuIcona base([] {}, [] {}, logger);
        QMenu menu;
        base.menu(menu);
        for (int i = 0; i < 2; ++i) {
            base.feedback().clic();
            QApplication::processEvents();
            ASSERT_TRUE(pagina) << "click " << i;
            EXPECT_TRUE(pagina->isVisible()) << "click " << i;
            EXPECT_EQ(std::ranges::count_if(QApplication::topLevelWidgets(), [](QWidget* w) { return w->isVisible(); }), 1)
                << "one window, the guide's, click " << i;
        }
    }
    EXPECT_FALSE(pagina) << "the guide went with its menu entry";
    GDCollegamenti::feedback = nullptr;
}

} // namespace
} // namespace orvanto
