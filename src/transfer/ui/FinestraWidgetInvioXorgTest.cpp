// The send widget on a desktop of two monitors (the dummy driver's DUMMY0,
// 1024 × 768 and the main one, and DUMMY1, 640 × 480, right of it) managed
// by openbox, its drags seen through the server's own raw events.

#include "transfer/ui/FinestraWidgetInvio.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/input/EventTap.hpp"
#include "platform/input/RawInput.hpp"
#include "platform/input/TestInputClient.hpp"
#include "support/DesktopDueMonitor.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "transfer/Preferenze.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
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

// Where the widget of the default size sits at the main screen's bottom right.
const QPoint angoloPrincipale(1024 - 132 - 18, 768 - 132 - 18);

class WidgetInvioXorg : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& scrivania = desktop();
        if (!scrivania.failure().empty()) GTEST_SKIP() << scrivania.failure();
        isolateSettings();
        display = scrivania.server().name();
        ASSERT_TRUE(scrivania.accendiDummy1());
        ASSERT_EQ(scrivania.server().run({"xrandr", "--output", "DUMMY0", "--primary"}), 0);
        ASSERT_TRUE(finche([] {
            return QGuiApplication::screens().size() == 2 && QGuiApplication::primaryScreen()->name() == "DUMMY0";
        })) << "DUMMY1 is not on beside the main DUMMY0";
        mano = std::make_unique<TestInputClient>(display);
        ASSERT_TRUE(mano->connected());
        Preferenze::impostaPosizioneWidget(std::nullopt);
    }
    void TearDown() override {
        if (mano) mano->button(1, false);
    }

    std::unique_ptr<FinestraWidgetInvio> crea(ModoWidget modo) {
        auto widget = std::make_unique<FinestraWidgetInvio>(
            FinestraWidgetInvio::Ambiente{RawInput::x11(display), EventTap::x11(display), &MainQueue::shared()});
        widget->impostaAngolo(AngoloWidget::bassoDestra);
        widget->impostaMisura(MisuraWidget::medio);
        widget->impostaModo(modo);
        widget->impostaDestinazione("Studio");
        return widget;
    }

    bool finche(const std::function<bool()>& fatto) { return runEventsUntil(fatto, 10s, &MainQueue::shared()); }
    // Lets what is on its way arrive, when nothing is to change.
    void lascia() { runEventsUntil([] { return false; }, 500ms, &MainQueue::shared()); }

    static QRect cornice(const char* nome) {
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == nome) return s->geometry();
        return {};
    }

    std::string display;
    std::unique_ptr<TestInputClient> mano;
};

TEST_F(WidgetInvioXorg, ADragIntoEitherScreensCornerShowsItAtTheMainScreensCorner) {
    ASSERT_EQ(cornice("DUMMY1"), QRect(1024, 0, 640, 480));
    auto widget = crea(ModoWidget::angolo);
    widget->accendi();
    ASSERT_TRUE(widget->osserva()) << "the dummy X server has no XInput 2.2";
    struct Caso {
        const char* dove;
        QPoint punto;
        bool mostra;
    };
    const Caso casi[] = {
        {"DUMMY1's bottom right", {1024 + 640 - 10, 480 - 10}, true},
        {"DUMMY0's bottom right, DUMMY1 beside it", {1024 - 10, 768 - 10}, true},
        {"DUMMY1's bottom left", {1024 + 10, 480 - 10}, false},
        {"DUMMY1's bottom right, 49 px from its right edge", {1024 + 640 - 49, 480 - 10}, false},
    };
    for (const Caso& c : casi) {
        mano->moveTo(500, 300);
        mano->button(1, true);
        mano->moveTo(static_cast<std::int16_t>(c.punto.x() - 30), static_cast<std::int16_t>(c.punto.y() - 30));
        mano->moveTo(static_cast<std::int16_t>(c.punto.x()), static_cast<std::int16_t>(c.punto.y()));
        if (c.mostra) {
            EXPECT_TRUE(finche([&] { return widget->visibile() && widget->finestra().isVisible(); })) << c.dove;
            EXPECT_EQ(widget->finestra().pos(), angoloPrincipale) << c.dove;
        } else {
            lascia();
            EXPECT_FALSE(widget->visibile()) << c.dove;
        }
        // Let go away from the widget.
        mano->moveTo(500, 300);
        mano->button(1, false);
        EXPECT_TRUE(finche([&] { return !widget->visibile() && !widget->finestra().isVisible(); })) << c.dove;
    }
}

TEST_F(WidgetInvioXorg, AFreePlaceOnTheSecondScreenIsKeptUntilThatScreenGoes) {
    const QPoint suDummy1(1024 + 200, 100);
    Preferenze::impostaPosizioneWidget(Preferenze::Punto{double(suDummy1.x()), double(suDummy1.y())});
    auto widget = crea(ModoWidget::sempre);
    widget->impostaPosizioneLibera(WidgetInvio::Punto{double(suDummy1.x()), double(suDummy1.y())});
    widget->accendi();
    ASSERT_TRUE(finche([&] { return widget->finestra().isVisible(); }));
    EXPECT_TRUE(finche([&] { return widget->finestra().pos() == suDummy1; }))
        << widget->finestra().pos().x() << "," << widget->finestra().pos().y();
    // Another corner keeps it there.
    widget->impostaAngolo(AngoloWidget::altoSinistra);
    EXPECT_EQ(widget->finestra().pos(), suDummy1);
    widget->impostaAngolo(AngoloWidget::bassoDestra);
    EXPECT_EQ(widget->finestra().pos(), suDummy1);

    widget->spegni();
    ASSERT_EQ(desktop().server().run({"xrandr", "--output", "DUMMY1", "--off"}), 0);
    ASSERT_TRUE(finche([] { return QGuiApplication::screens().size() == 1; })) << "DUMMY1 is still there";
    widget->accendi();
    ASSERT_TRUE(finche([&] { return widget->finestra().isVisible(); }));
    EXPECT_TRUE(finche([&] { return widget->finestra().pos() == angoloPrincipale; }))
        << widget->finestra().pos().x() << "," << widget->finestra().pos().y();
    lascia();
    EXPECT_EQ(widget->finestra().pos(), angoloPrincipale);
    EXPECT_TRUE(Preferenze::posizioneWidget() == (Preferenze::Punto{double(suDummy1.x()), double(suDummy1.y())}))
        << "the stored place stays";
}

} // namespace
} // namespace orvanto
