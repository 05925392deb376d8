// Windows of ours hidden on a monitor that is then removed: shown again for
// a question, they come back inside the root window, on the monitor left,
// of themselves: openbox pulls a window that lies off the root partly back,
// another window manager may leave it there, so the frame a window asks
// for as it is shown is held to the same rule as where it ends up.

#include "control/ui/BancoControllo.hpp"
#include "control/ui/PCControlWindowController.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "foundation/Lockdown.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/SCFinestraSchermo.hpp"
#include "support/DesktopDueMonitor.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// The desktop for every test of the file, ended by Google Test after the
// last one.
DesktopDueMonitor& desktop() {
    static auto* made = static_cast<DesktopDueMonitor*>(::testing::AddGlobalTestEnvironment(new DesktopDueMonitor));
    return *made;
}

// The frame `finestra` has when it is next shown, before it is mapped and
// the window manager has its say.
class CorniceAllaMostra : public QObject {
  public:
    explicit CorniceAllaMostra(QWidget& finestra) : finestra_(finestra) { finestra.installEventFilter(this); }
    const std::optional<QRect>& cornice() const { return cornice_; }

  protected:
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        if (oggetto == &finestra_ && evento->type() == QEvent::Show && !cornice_) cornice_ = finestra_.frameGeometry();
        return false;
    }

  private:
    QWidget& finestra_;
    std::optional<QRect> cornice_;
};

class FinestreNascosteXorg : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& scrivania = desktop();
        if (!scrivania.failure().empty()) GTEST_SKIP() << scrivania.failure();
        isolateSettings();
        ::unsetenv("ORVANTO_LOCKDOWN");
        Lockdown::imposta(false);
        ASSERT_TRUE(scrivania.accendiDummy1());
        ASSERT_TRUE(until([] { return QGuiApplication::screens().size() == 2; })) << "DUMMY1 is not on";
    }

    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return runEventsUntil(done, limit, &principale);
    }
    static QRect dummy1() {
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == "DUMMY1") return s->availableGeometry();
        return {};
    }
    // `finestra`, shown and framed, moved onto DUMMY1, hidden; then DUMMY1
    // goes, and the root window shrinks to DUMMY0.
    void nascostaSuDummy1(QWidget& finestra) {
        ASSERT_TRUE(until([&] { return finestra.isVisible() && finestra.frameGeometry() != finestra.geometry(); }));
        finestra.move(dummy1().topLeft() + QPoint(10, 10));
        ASSERT_TRUE(until([&] { return dummy1().contains(finestra.frameGeometry().center()); }))
            << "not on DUMMY1: " << dove(finestra);
        finestra.hide();
        ASSERT_TRUE(until([&] { return !finestra.isVisible(); }));
        ASSERT_EQ(desktop().server().run({"xrandr", "--output", "DUMMY1", "--off"}), 0);
        ASSERT_TRUE(until([] { return QGuiApplication::screens().size() == 1; })) << "DUMMY1 is still there";
    }
    // Inside the root window, which is DUMMY0's now.
    static bool nellaRadice(const QRect& cornice) { return QRect(0, 0, 1024, 768).contains(cornice); }
    // Across inside the root window, its title bar on it: the code panel
    // may grow a window downwards past a screen this low.
    static bool attraversoLaRadice(const QRect& g) {
        return g.left() >= 0 && g.right() < 1024 && g.top() >= 0 && g.top() < 768 - 40;
    }
    static std::string dove(const QRect& g) {
        return std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
               std::to_string(g.height());
    }
    static std::string dove(const QWidget& finestra) { return dove(finestra.frameGeometry()); }
    static std::string dove(const std::optional<QRect>& cornice) { return cornice ? dove(*cornice) : "not shown"; }

    MainQueue& principale = MainQueue::shared();
};

TEST_F(FinestreNascosteXorg, TheScreenWindowsDigitsComeBackOnTheMonitorLeft) {
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo motore{principale, *deposito};
    SCFinestraSchermo::Dipendenze d;
    d.motore = &motore;
    d.principale = &principale;
    d.permessoRegistrazione = [] { return true; };
    d.chiudiSceltaRapida = [] {};
    SCFinestraSchermo finestra(d);
    SCFinestraSchermo::mostra();
    nascostaSuDummy1(finestra);
    if (HasFatalFailure()) return;

    CorniceAllaMostra chiesta(finestra);
    SCFinestraSchermo::mostraCifre("Studio", "482913", 20, [](DecisioneSchermo) {});
    EXPECT_TRUE(chiesta.cornice() && nellaRadice(*chiesta.cornice()))
        << "the digits are shown at " << dove(chiesta.cornice());
    EXPECT_TRUE(until([&] {
        return finestra.isVisible() && finestra.isActiveWindow() && nellaRadice(finestra.frameGeometry());
    })) << "the digits are at " << dove(finestra) << (finestra.isActiveWindow() ? ", active" : ", not active");
}

TEST_F(FinestreNascosteXorg, TheControlWindowsRequestComesBackOnTheMonitorLeft) {
    BancoControllo banco;
    PCControlWindowController finestra(banco.ambiente());
    finestra.mettiDavanti();
    nascostaSuDummy1(finestra);
    if (HasFatalFailure()) return;

    CorniceAllaMostra chiesta(finestra);
    banco.principale.async([&] { banco.motore->suRichiesta("Bruno", std::vector<std::uint8_t>(32, 4), "482913", [](bool) {}); });
    EXPECT_TRUE(runEventsUntil(
        [&] {
            banco.principale.drain();
            return !finestra.pairPanel()->isHidden() && finestra.isVisible() && finestra.isActiveWindow() &&
                   attraversoLaRadice(finestra.frameGeometry());
        },
        10s))
        << "the request is at " << dove(finestra);
    EXPECT_TRUE(chiesta.cornice() && attraversoLaRadice(*chiesta.cornice()))
        << "the request is shown at " << dove(chiesta.cornice());
}

} // namespace
} // namespace orvanto
