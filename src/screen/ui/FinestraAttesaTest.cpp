#include "screen/ui/FinestraAttesa.hpp"

#include "foundation/L10n.hpp"
#include "platform/input/TestInputClient.hpp"
#include "screen/ui/ClienteX.hpp"
#include "screen/ui/TastoDisegnato.hpp"
#include "screen/ui/TondoChiusura.hpp"
#include "support/EventLoopWait.hpp"
#include "support/TestClientWindow.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Durate = FinestraAttesa::Durate;

// Key codes of the server's standard (evdev) keymap.
constexpr std::uint8_t esc = 9;
constexpr std::uint8_t ctrl = 37;
constexpr std::uint8_t punto = 60;

void tap(TestInputClient& mani, std::uint8_t keycode) {
    mani.key(keycode, true);
    mani.key(keycode, false);
}

int brightest(const QImage& image) {
    int level = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) level = std::max(level, qGray(image.pixel(x, y)));
    return level;
}

class FinestraAttesaTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& application = XvfbApplication<QApplication>::shared("1280x800x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        display = application.server().name();
        // One window manager for the suite: a new one per test finds the
        // windows the last one left behind.
        static TestWindowManager* unico = new TestWindowManager(display);
        manager = unico;
        if (!manager->running()) GTEST_SKIP() << "no window manager: " << manager->failure();
        x = std::make_unique<ClienteX>(display);
        mani = std::make_unique<TestInputClient>(display);
        // Far from the disc and the text: a move there is the test's own.
        mani->moveTo(1200, 300);
        FinestraAttesa::durate = Durate{};
        FinestraAttesa::suUscita = [this] { ++uscite; };
    }
    void TearDown() override {
        FinestraAttesa::chiudi();
        FinestraAttesa::suUscita = {};
        FinestraAttesa::durate = Durate{};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return runEventsUntil(done, limit);
    }
    // Shown, faded in and holding the keyboard.
    FinestraAttesa* showWaiting(const std::string& nome = "Mac di Anna") {
        FinestraAttesa::mostra(nome);
        FinestraAttesa* finestra = FinestraAttesa::attuale();
        if (!finestra) return nullptr;
        const auto id = static_cast<std::uint32_t>(finestra->winId());
        const bool ready = until([&] {
            return finestra->isVisible() && x->focus() == id && finestra->windowOpacity() == 1.0 &&
                   brightest(x->screen(finestra->gruppo())) > 100;
        });
        if (!ready)
            ADD_FAILURE() << "visible " << finestra->isVisible() << " focus " << (x->focus() == id) << " opacity "
                          << finestra->windowOpacity() << " lit " << brightest(x->screen(finestra->gruppo()));
        return ready ? finestra : nullptr;
    }

    std::string display;
    TestWindowManager* manager = nullptr;
    std::unique_ptr<ClienteX> x;
    std::unique_ptr<TestInputClient> mani;
    int uscite = 0;
};

TEST_F(FinestraAttesaTest, CoversTheScreenAndTakesTheKeyboard) {
    FinestraAttesa* finestra = showWaiting();
    ASSERT_TRUE(finestra);
    const auto id = static_cast<std::uint32_t>(finestra->winId());
    const auto stato = x->cardinals(id, "_NET_WM_STATE", XCB_ATOM_ATOM);
    EXPECT_NE(std::find(stato.begin(), stato.end(), x->atom("_NET_WM_STATE_FULLSCREEN")), stato.end());
    EXPECT_EQ(std::find(stato.begin(), stato.end(), x->atom("_NET_WM_STATE_ABOVE")), stato.end()) << "kept on top";
    EXPECT_EQ(finestra->geometry(), QRect(0, 0, 1280, 800));
    EXPECT_EQ(finestra->windowTitle().toStdString(), L10n::format("sc.attesa.schermata.titolo", {"Mac di Anna"}));
    // No compositor here: the fade shows only in the property.
    EXPECT_TRUE(until([&] { return x->cardinals(id, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL) ==
                                   std::vector<std::uint32_t>{0xffffffffu}; }));
}

// Another application's window, managed and in front before, is covered:
// where it was, the screen is black.
TEST_F(FinestraAttesaTest, CoversANormalWindowOfAnotherApplication) {
    TestClientWindow altra(display, 40, 40);
    ASSERT_TRUE(until([&] { return altra.framed(); }));
    const auto dove = altra.frame();
    const QRect area(dove.x, dove.y, dove.width, dove.height);
    ASSERT_TRUE(until([&] { return brightest(x->screen(area)) > 0; })) << "the other window shows first";
    ASSERT_TRUE(showWaiting());
    EXPECT_TRUE(until([&] { return brightest(x->screen(area)) == 0; }));
}

// Black everywhere but the text group and the hint row, both where the
// drift of that minute puts them, through every offset and round again.
TEST_F(FinestraAttesaTest, TheTextDriftsThroughItsEightOffsets) {
    Durate veloci;
    // Long enough for a look at the screen on a loaded machine to fit inside one step.
    veloci.spostamento = 1500ms;
    veloci.animazioneSpostamento = 0ms;
    veloci.attenuazione = 1h;
    FinestraAttesa::durate = veloci;
    FinestraAttesa* finestra = showWaiting();
    ASSERT_TRUE(finestra);
    const QSize lato = finestra->size();
    std::vector<bool> visto(FinestraAttesa::Misure::spostamenti.size(), false);
    bool ripetuto = false;
    // What the screen shows: where the group's text is lit, and whether
    // anything but the group and the hint row is.
    struct Vista {
        QRect lit;
        bool blackElsewhere = true;
    };
    auto guarda = [&](const QRect& gruppo, const QRect& suggerimento) {
        const QImage schermo = x->screen(QRect(QPoint(0, 0), lato)).convertToFormat(QImage::Format_RGB32);
        Vista vista;
        for (int py = 0; py < schermo.height(); ++py) {
            const auto* riga = reinterpret_cast<const QRgb*>(schermo.constScanLine(py));
            for (int px = 0; px < schermo.width(); ++px) {
                if (qGray(riga[px]) == 0) continue;
                const QPoint p(px, py);
                if (gruppo.contains(p)) vista.lit |= QRect(p, QSize(1, 1));
                else if (!suggerimento.contains(p)) vista.blackElsewhere = false;
            }
        }
        return vista;
    };
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while ((!ripetuto || std::find(visto.begin(), visto.end(), false) != visto.end()) &&
           std::chrono::steady_clock::now() < deadline) {
        const long long passo = finestra->passo();
        const QPoint d = FinestraAttesa::Misure::spostamenti[static_cast<std::size_t>(passo) % 8];
        const QRect gruppo = finestra->gruppo();
        const QRect suggerimento = finestra->suggerimento();
        Vista vista;
        // The screen follows once the window has painted the move.
        const bool dipinto = until([&] {
            vista = guarda(gruppo, suggerimento);
            return finestra->passo() != passo ||
                   (vista.blackElsewhere && std::abs(vista.lit.center().x() - (lato.width() / 2 + d.x())) <= 2);
        }, 1500ms);
        if (finestra->passo() != passo) continue; // moved while we looked
        SCOPED_TRACE("step " + std::to_string(passo));
        EXPECT_TRUE(dipinto);
        EXPECT_EQ(gruppo.center().x(), lato.width() / 2 + d.x() - (gruppo.width() % 2 == 0 ? 1 : 0));
        EXPECT_NEAR(gruppo.top() + gruppo.height() / 2.0, lato.height() * 0.46 - 14 + d.y(), 1.0);
        EXPECT_EQ(suggerimento.bottom() + 1, lato.height() - 56 + d.y());
        EXPECT_TRUE(vista.blackElsewhere);
        visto[static_cast<std::size_t>(passo) % visto.size()] = true;
        ripetuto = ripetuto || passo >= static_cast<long long>(visto.size());
        until([&] { return finestra->passo() != passo; }, 3s);
    }
    EXPECT_EQ(std::count(visto.begin(), visto.end(), false), 0) << "every offset";
    EXPECT_TRUE(ripetuto) << "and round again";
}

// The whole content dims to 0.7 at the first tick at least the dimming time
// after it was shown, once; a new presentation starts bright again.
TEST_F(FinestraAttesaTest, DimsOnceFromTheFirstTickAfterTwoMinutesScaled) {
    Durate veloci;
    veloci.spostamento = 300ms;
    veloci.animazioneSpostamento = 0ms;
    veloci.attenuazione = 700ms;
    veloci.animazioneAttenuazione = 0ms;
    // The bright level is read before dimming can start: on a loaded
    // machine showing the window may take longer than the dimming time.
    FinestraAttesa::durate = veloci;
    FinestraAttesa::durate.attenuazione = 1h;
    const auto mostrata = std::chrono::steady_clock::now();
    FinestraAttesa* finestra = showWaiting();
    ASSERT_TRUE(finestra);
    const int chiaro = brightest(x->screen(finestra->gruppo()));
    FinestraAttesa::durate.attenuazione = veloci.attenuazione;
    const long long primo = finestra->passo();
    long long passoAttenuato = -1;
    for (long long passo = primo + 1; passo <= primo + 6; ++passo) {
        ASSERT_TRUE(until([&] { return finestra->passo() >= passo; }));
        ASSERT_TRUE(until([&] { return finestra->gruppo().isValid(); }));
        const auto eta = std::chrono::steady_clock::now() - mostrata;
        const bool attenuato = finestra->alfaContenuto() < 1.0;
        if (eta < veloci.attenuazione) {
            EXPECT_FALSE(attenuato) << "tick " << passo << " came early";
        }
        if (attenuato && passoAttenuato < 0) passoAttenuato = passo;
    }
    ASSERT_GT(passoAttenuato, 0);
    EXPECT_DOUBLE_EQ(finestra->alfaContenuto(), FinestraAttesa::Misure::alfaAttenuata);
    int scuro = 0;
    ASSERT_TRUE(until([&] {
        scuro = brightest(x->screen(finestra->gruppo()));
        return std::abs(scuro - chiaro * 0.7) <= 3;
    })) << chiaro << " then " << scuro;

    FinestraAttesa::mostra("Mac di Anna");
    EXPECT_EQ(finestra, FinestraAttesa::attuale());
    EXPECT_EQ(finestra->passo(), 0);
    EXPECT_DOUBLE_EQ(finestra->alfaContenuto(), 1.0);
}

// Hidden until the mouse moves; then the disc and the pointer, gone again
// the disc's time after the last move.
TEST_F(FinestraAttesaTest, ThePointerAndTheDiscShowAfterAMotionOnly) {
    Durate veloci;
    veloci.tondo = 800ms;
    veloci.accensioneTondo = 0ms;
    veloci.spegnimentoTondo = 0ms;
    FinestraAttesa::durate = veloci;
    FinestraAttesa* finestra = showWaiting();
    ASSERT_TRUE(finestra);
    EXPECT_TRUE(until([&] { return x->cursorTransparent() == true; }));
    EXPECT_EQ(finestra->alfaTondo(), 0.0);

    const auto mosso = std::chrono::steady_clock::now();
    mani->moveTo(700, 420);
    ASSERT_TRUE(until([&] { return finestra->alfaTondo() == 1.0 && x->cursorTransparent() == false; }));
    ASSERT_TRUE(until([&] { return finestra->alfaTondo() == 0.0 && x->cursorTransparent() == true; }));
    EXPECT_GE(std::chrono::steady_clock::now() - mosso, veloci.tondo);
}

// Each way out, followed at once by another: one report per presentation.
// The next presentation's report is the marker that no second one came.
TEST_F(FinestraAttesaTest, EveryWayOutReportsOncePerPresentation) {
    FinestraAttesa::durate.tondo = 1h;
    using Via = std::function<void(TestInputClient&, ClienteX&, FinestraAttesa&)>;
    const std::vector<std::pair<const char*, Via>> vie{
        {"Esc", [](TestInputClient& mani, ClienteX&, FinestraAttesa&) { tap(mani, esc); }},
        {"Ctrl+.",
         [](TestInputClient& mani, ClienteX&, FinestraAttesa&) {
             mani.key(ctrl, true);
             tap(mani, punto);
             mani.key(ctrl, false);
         }},
        {"window manager's close",
         [](TestInputClient&, ClienteX& x, FinestraAttesa& f) {
             x.closeWindow(static_cast<std::uint32_t>(f.winId()));
         }},
        {"disc",
         [](TestInputClient& mani, ClienteX&, FinestraAttesa& f) {
             const QPoint centro = f.tondo().center();
             const auto x = static_cast<std::int16_t>(centro.x());
             const auto y = static_cast<std::int16_t>(centro.y());
             mani.moveTo(x + 40, y + 40);
             mani.moveTo(x, y);
             mani.button(1, true);
             mani.button(1, false);
         }},
    };
    int presentazioni = 0;
    for (std::size_t i = 0; i < vie.size(); ++i) {
        const auto& [nome, via] = vie[i];
        const auto& [poi, altra] = vie[(i + 1) % vie.size()];
        SCOPED_TRACE(std::string(nome) + " then " + poi);
        FinestraAttesa* finestra = showWaiting();
        ASSERT_TRUE(finestra);
        ++presentazioni;
        via(*mani, *x, *finestra);
        if (std::string(poi) != "disc") altra(*mani, *x, *finestra);
        ASSERT_TRUE(until([&] { return uscite >= presentazioni; }));
        EXPECT_EQ(FinestraAttesa::attuale(), nullptr);
    }
    // The owner's own close tells nothing, shown or not.
    ASSERT_TRUE(showWaiting());
    FinestraAttesa::chiudi();
    FinestraAttesa::chiudi();
    FinestraAttesa* ultima = showWaiting();
    ASSERT_TRUE(ultima);
    tap(*mani, esc);
    ASSERT_TRUE(until([&] { return uscite >= presentazioni + 1; }));
    until([] { return false; }, 200ms);
    EXPECT_EQ(uscite, presentazioni + 1);
}

TEST_F(FinestraAttesaTest, KeyCapFitsItsText) {
    for (const QString& scritta : {QStringLiteral("E"), QStringLiteral("Esc"), QStringLiteral("Invio a capo")}) {
        TastoDisegnato tasto(scritta);
        QFont carattere = tasto.font();
        const int testo = QFontMetrics(carattere).horizontalAdvance(scritta);
        EXPECT_EQ(tasto.size(), QSize(std::max(36, testo + 18), 22)) << scritta.toStdString();
    }
    EXPECT_GT(TastoDisegnato(QStringLiteral("Invio a capo")).width(), 36);
}

// The disc lit under the pointer comes back at rest after a hide.
TEST_F(FinestraAttesaTest, TheDiscComesBackAtRestAfterAHide) {
    QWidget finestra;
    finestra.setGeometry(200, 200, 120, 120);
    TondoChiusura tondo(&finestra);
    tondo.setGeometry(40, 40, 28, 28);
    finestra.show();
    ASSERT_TRUE(until([&] { return finestra.isVisible() && tondo.mapToGlobal(QPoint(0, 0)).x() > 0; }));
    auto fill = [&] {
        QImage image(tondo.size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        tondo.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return qGray(image.pixel(14 + 8, 14));
    };
    const int riposo = fill();
    const QPoint centro = tondo.mapToGlobal(QPoint(14, 14));
    mani->moveTo(centro.x(), centro.y());
    ASSERT_TRUE(until([&] { return tondo.sopra(); }));
    EXPECT_GT(fill(), riposo);
    tondo.hide();
    EXPECT_FALSE(tondo.sopra());
    EXPECT_EQ(fill(), riposo);
    mani->moveTo(centro.x() + 100, centro.y() + 100);
    tondo.show();
    EXPECT_FALSE(tondo.sopra());
    tondo.setFondo({Qt::red, Qt::red});
    EXPECT_GT(QColor(tondo.grab().toImage().pixel(14 + 8, 14)).red(), 200) << "redrawn in the new colours";
    EXPECT_EQ(tondo.accessibleName().toStdString(), L10n::text("common.button.close"));
}

} // namespace
} // namespace orvanto
