// The send widget on a 1280 × 720 X server managed by openbox, its raw
// events and its pointer given by hand.

#include "transfer/ui/FinestraWidgetInvio.hpp"

// Qt's `emit` macro would eat the member of that name.
#pragma push_macro("emit")
#undef emit
#include "platform/input/FakeRawInput.hpp"
#pragma pop_macro("emit")

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/input/EventTap.hpp"
#include "platform/input/InputQueue.hpp"
#include "platform/input/RecordingEventTap.hpp"
#include "support/CapturedLog.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestClientWindow.hpp"
#include "support/TestWindowManager.hpp"
#include "support/TrascinaFile.hpp"
#include "support/XvfbApplication.hpp"
#include "transfer/Preferenze.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

xcb_connection_t* connessioneQt() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atomo(const char* nome) {
    auto* risposta = xcb_intern_atom_reply(
        connessioneQt(), xcb_intern_atom(connessioneQt(), 0, static_cast<std::uint16_t>(std::strlen(nome)), nome),
        nullptr);
    const xcb_atom_t a = risposta ? risposta->atom : static_cast<xcb_atom_t>(XCB_NONE);
    std::free(risposta);
    return a;
}

std::vector<std::uint32_t> proprieta(QWidget& finestra, const char* nome, xcb_atom_t tipo) {
    auto* risposta = xcb_get_property_reply(
        connessioneQt(),
        xcb_get_property(connessioneQt(), 0, static_cast<xcb_window_t>(finestra.winId()), atomo(nome), tipo, 0, 32),
        nullptr);
    std::vector<std::uint32_t> stati;
    if (risposta) {
        const auto* valori = static_cast<const std::uint32_t*>(xcb_get_property_value(risposta));
        stati.assign(valori, valori + xcb_get_property_value_length(risposta) / 4);
    }
    std::free(risposta);
    return stati;
}

xcb_window_t fuoco() {
    auto* risposta = xcb_get_input_focus_reply(connessioneQt(), xcb_get_input_focus(connessioneQt()), nullptr);
    const xcb_window_t f = risposta ? risposta->focus : static_cast<xcb_window_t>(XCB_NONE);
    std::free(risposta);
    return f;
}

// A dock along the bottom edge that keeps 30 pixels from other windows.
class DockDiProva {
  public:
    explicit DockDiProva(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        const auto* schermo = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t id = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, schermo->root, 0, 690, 1280, 30, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, schermo->root_visual, 0, nullptr);
        const xcb_atom_t dock = atomo("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atomo("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
        // left, right, top, bottom, then the start and end of each along its edge.
        const std::uint32_t strut[12] = {0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1279};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, atomo("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                            12, strut);
        xcb_map_window(c_, id);
        xcb_flush(c_);
    }
    ~DockDiProva() { xcb_disconnect(c_); }
    DockDiProva(const DockDiProva&) = delete;
    DockDiProva& operator=(const DockDiProva&) = delete;

  private:
    xcb_connection_t* c_;
};

class WidgetInvioX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        auto& application = XvfbApplication<QApplication>::shared("1280x720x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        display = application.server().name();
        static TestWindowManager* unico = new TestWindowManager(display);
        if (!unico->running()) GTEST_SKIP() << "no window manager: " << unico->failure();
        input = std::make_shared<FakeRawInput>();
        puntatore = std::make_shared<RecordingEventTap>();
        Preferenze::impostaPosizioneWidget(std::nullopt);
    }

    std::unique_ptr<FinestraWidgetInvio> crea(ModoWidget modo, MisuraWidget misura = MisuraWidget::medio) {
        auto widget = std::make_unique<FinestraWidgetInvio>(
            FinestraWidgetInvio::Ambiente{input, puntatore, &MainQueue::shared()});
        widget->impostaAngolo(AngoloWidget::bassoDestra);
        widget->impostaMisura(misura);
        widget->impostaModo(modo);
        widget->impostaDestinazione("Studio");
        widget->alRilascio = [this](const std::vector<fs::path>& percorsi) { rilasci.push_back(percorsi); };
        return widget;
    }

    bool finche(const std::function<bool()>& fatto) { return runEventsUntil(fatto, 10s, &MainQueue::shared()); }
    // Lets what is on its way arrive, when nothing is to change.
    void lascia() { runEventsUntil([] { return false; }, 300ms, &MainQueue::shared()); }

    void punta(int x, int y, bool giu) {
        puntatore->setPointer(PointerState{x, y, static_cast<std::uint16_t>(giu ? 0x100 : 0)});
    }
    // Button 1 pressed where the pointer is, then moved to (x, y).
    void trascinaA(int x, int y) {
        input->button(1, true);
        punta(x, y, true);
        input->motion(1, 1);
    }

    // From the middle of the screen into its bottom-right corner.
    void trascinaNellAngolo() {
        punta(600, 300, false);
        trascinaA(1270, 710);
    }

    QWidget* vista(FinestraWidgetInvio& widget) {
        return widget.finestra().findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
    QString aspetto(FinestraWidgetInvio& widget) { return vista(widget)->findChild<QLabel*>()->styleSheet(); }

    bool entra(FinestraWidgetInvio& widget, const QMimeData& dati) {
        QDragEnterEvent evento(QPoint(10, 10), Qt::CopyAction, &dati, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vista(widget), &evento);
        return evento.isAccepted();
    }
    bool rilascia(FinestraWidgetInvio& widget, const QMimeData& dati) {
        QDropEvent evento(QPointF(10, 10), Qt::CopyAction, &dati, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vista(widget), &evento);
        return evento.isAccepted();
    }

    QRect area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    std::string display;
    std::shared_ptr<FakeRawInput> input;
    std::shared_ptr<RecordingEventTap> puntatore;
    std::vector<std::vector<fs::path>> rilasci;
};

TEST_F(WidgetInvioX11, AlwaysModeShowsAtOnceAtTheBottomRightCorner) {
    auto widget = crea(ModoWidget::sempre);
    EXPECT_FALSE(widget->visibile()) << "nothing shows before it is on";
    widget->accendi();
    ASSERT_TRUE(finche([&] { return widget->finestra().isVisible(); }));
    const QRect a = area();
    EXPECT_EQ(widget->finestra().geometry(),
              QRect(a.x() + a.width() - 132 - 18, a.y() + a.height() - 132 - 18, 132, 132));
}

TEST_F(WidgetInvioX11, EachCornerAndSizeSits18PixelsInsideTheWorkAreaADockLeaves) {
    DockDiProva dock(display);
    ASSERT_TRUE(finche([&] { return area() == QRect(0, 0, 1280, 690); }))
        << "work area " << area().width() << "x" << area().height();
    auto widget = crea(ModoWidget::angolo);
    for (AngoloWidget angolo : {AngoloWidget::altoSinistra, AngoloWidget::altoDestra, AngoloWidget::bassoSinistra,
                                AngoloWidget::bassoDestra}) {
        for (auto [misura, lato] : {std::pair{MisuraWidget::piccolo, 96}, std::pair{MisuraWidget::medio, 132},
                                    std::pair{MisuraWidget::grande, 176}}) {
            widget->impostaAngolo(angolo);
            widget->impostaMisura(misura);
            const bool sinistra = angolo == AngoloWidget::altoSinistra || angolo == AngoloWidget::bassoSinistra;
            const bool alto = angolo == AngoloWidget::altoSinistra || angolo == AngoloWidget::altoDestra;
            const QRect atteso(sinistra ? 18 : 1280 - lato - 18, alto ? 18 : 690 - lato - 18, lato, lato);
            EXPECT_EQ(widget->finestra().geometry(), atteso) << int(angolo) << " " << lato;
        }
    }
    // Shown by a drag into the screen's corner, past the dock: at the work area's corner.
    widget->accendi();
    punta(600, 300, false);
    trascinaA(1275, 715);
    ASSERT_TRUE(finche([&] { return widget->finestra().isVisible(); }));
    EXPECT_EQ(widget->finestra().geometry(), QRect(1280 - 176 - 18, 690 - 176 - 18, 176, 176));
}

TEST_F(WidgetInvioX11, ASizeChangeKeepsTheTopLeftThenPlacesTheWidgetAgain) {
    auto widget = crea(ModoWidget::angolo);
    widget->impostaPosizioneLibera(WidgetInvio::Punto{300, 200});
    const QPoint prima = widget->finestra().pos();
    widget->impostaMisura(MisuraWidget::grande);
    EXPECT_EQ(widget->finestra().size(), QSize(176, 176));
    const QRect a = area();
    // Corner mode ignores the free position.
    EXPECT_EQ(widget->finestra().pos(), QPoint(a.x() + a.width() - 176 - 18, a.y() + a.height() - 176 - 18));
    EXPECT_NE(widget->finestra().pos(), prima);
}

TEST_F(WidgetInvioX11, TheWindowManagerKeepsItOnEveryDesktopAboveAndOutOfTaskBarAndPager) {
    TestClientWindow altro(display, 100, 100);
    ASSERT_TRUE(finche([&] { return altro.framed(); }));
    ASSERT_TRUE(altro.activate(2));
    ASSERT_TRUE(finche([&] { return fuoco() == altro.id(); }));
    auto widget = crea(ModoWidget::sempre);
    widget->accendi();
    const std::vector<xcb_atom_t> attesi{atomo("_NET_WM_STATE_ABOVE"), atomo("_NET_WM_STATE_SKIP_TASKBAR"),
                                         atomo("_NET_WM_STATE_SKIP_PAGER")};
    const auto tutti = [&] {
        const auto stati = proprieta(widget->finestra(), "_NET_WM_STATE", XCB_ATOM_ATOM);
        // Openbox has no sticky state: a window on every desktop is its sticky one.
        const auto desktop = proprieta(widget->finestra(), "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
        const bool appiccicata = std::find(stati.begin(), stati.end(), atomo("_NET_WM_STATE_STICKY")) != stati.end() ||
                                 desktop == std::vector<std::uint32_t>{0xFFFFFFFF};
        return appiccicata && std::all_of(attesi.begin(), attesi.end(), [&](xcb_atom_t a) {
                   return std::find(stati.begin(), stati.end(), a) != stati.end();
               });
    };
    EXPECT_TRUE(finche(tutti));
    lascia();
    EXPECT_EQ(fuoco(), altro.id()) << "showing the widget took the focus";
    // Shown again after hiding, it still asks for them all.
    widget->spegni();
    widget->accendi();
    EXPECT_TRUE(finche(tutti));
}

TEST_F(WidgetInvioX11, ADragNearTheCornerShowsItAndTheNextPressOrReleaseElsewhereHidesIt) {
    auto widget = crea(ModoWidget::angolo);
    widget->accendi();
    EXPECT_FALSE(widget->visibile());
    const int destra = 1280, basso = 720;
    struct Caso {
        int x, y;
        bool mostra;
    };
    const Caso casi[] = {{destra - 48, basso - 48, true}, {destra - 49, basso - 48, false},
                         {destra - 48, basso - 49, false}};
    for (const Caso& c : casi) {
        punta(600, 300, false);
        trascinaA(c.x, c.y);
        if (c.mostra)
            EXPECT_TRUE(finche([&] { return widget->visibile() && widget->finestra().isVisible(); }));
        else {
            lascia();
            EXPECT_FALSE(widget->visibile()) << c.x << "," << c.y;
        }
        // Let go away from the widget.
        punta(600, 300, false);
        input->button(1, false);
        EXPECT_TRUE(finche([&] { return !widget->visibile() && !widget->finestra().isVisible(); }));
    }
}

TEST_F(WidgetInvioX11, EventsOnTheInputQueueReachTheMainQueueWithTheirMovesFolded) {
    auto widget = crea(ModoWidget::angolo);
    widget->accendi();
    punta(1270, 710, true);
    // As the layer delivers them: on the input queue, while the main queue is busy.
    inputQueue().sync([this] {
        input->button(1, true);
        for (int i = 0; i < 500; ++i)
            input->motion(1, 1);
    });
    EXPECT_TRUE(finche([&] { return widget->visibile(); }));
    lascia();
    EXPECT_EQ(puntatore->pointerQueries(), 2) << "the press, and the moves as one";
}

TEST_F(WidgetInvioX11, APressOnTheWidgetItselfLeavesItShown) {
    auto widget = crea(ModoWidget::angolo);
    widget->accendi();
    trascinaNellAngolo();
    ASSERT_TRUE(finche([&] { return widget->visibile(); }));
    const QPoint dentro = widget->finestra().geometry().center();
    punta(dentro.x(), dentro.y(), true);
    input->button(1, false);
    input->button(1, true);
    lascia();
    EXPECT_TRUE(widget->visibile());
    punta(100, 100, true);
    input->button(1, false);
    EXPECT_TRUE(finche([&] { return !widget->visibile(); }));
}

TEST_F(WidgetInvioX11, ADragOverAWindowOfOursDoesNotShowIt) {
    QWidget nostra(nullptr, Qt::FramelessWindowHint);
    nostra.setGeometry(1280 - 200, 720 - 200, 200, 200);
    nostra.show();
    ASSERT_TRUE(finche([&] { return QGuiApplication::topLevelAt(QPoint(1270, 710)) != nullptr; }));
    auto widget = crea(ModoWidget::angolo);
    widget->accendi();
    punta(1250, 690, false);
    trascinaA(1270, 710);
    lascia();
    EXPECT_FALSE(widget->visibile());
}

TEST_F(WidgetInvioX11, MovesWhileButtonOneIsUpOrOfOtherButtonsShowNothing) {
    auto widget = crea(ModoWidget::angolo);
    widget->accendi();
    punta(1270, 710, false);
    input->motion(1, 1);
    input->button(3, true);
    input->motion(1, 1);
    lascia();
    EXPECT_FALSE(widget->visibile());
}

TEST_F(WidgetInvioX11, OnTwiceWatchesOnceAndOffStopsWatching) {
    auto widget = crea(ModoWidget::angolo);
    widget->accendi();
    widget->accendi();
    EXPECT_EQ(input->subscribers(), 1);
    widget->spegni();
    EXPECT_EQ(input->subscribers(), 0);
    trascinaNellAngolo();
    lascia();
    EXPECT_FALSE(widget->visibile()) << "an off widget shows for no drag";
    // Off again: only makes sure it is hidden.
    widget->spegni();
    EXPECT_FALSE(widget->finestra().isVisible());
    EXPECT_EQ(input->subscribers(), 0);
}

TEST_F(WidgetInvioX11, OffHidesAnAlwaysShownWidget) {
    auto widget = crea(ModoWidget::sempre);
    widget->accendi();
    ASSERT_TRUE(finche([&] { return widget->finestra().isVisible(); }));
    widget->spegni();
    EXPECT_FALSE(widget->finestra().isVisible());
    EXPECT_FALSE(widget->visibile());
}

TEST_F(WidgetInvioX11, WithoutRawEventsCornerModeShowsAsAlwaysAndSaysSoOnce) {
    input->refuse(true);
    CapturedLog log;
    auto widget = crea(ModoWidget::angolo);
    widget->accendi();
    EXPECT_TRUE(finche([&] { return widget->finestra().isVisible(); }));
    widget->spegni();
    widget->accendi();
    const auto righe = log.lines();
    EXPECT_EQ(std::count_if(righe.begin(), righe.end(),
                            [](const std::string& r) { return r.find("XInput 2.2") != std::string::npos; }),
              1);
    EXPECT_TRUE(widget->visibile());
}

TEST_F(WidgetInvioX11, DroppedFilesAndAFolderGoOnAsTheyAreAndHideTheCornerWidget) {
    TemporaryFolder cartella;
    const fs::path dentro = cartella.path() / "Progetto";
    fs::create_directory(dentro);
    std::ofstream(cartella.path() / "a.txt") << "a";
    std::ofstream(cartella.path() / "b c.pdf") << "b";
    auto widget = crea(ModoWidget::angolo);
    widget->accendi();
    trascinaNellAngolo();
    ASSERT_TRUE(finche([&] { return widget->visibile(); }));
    const QString riposo = aspetto(*widget);

    QMimeData dati;
    dati.setUrls({QUrl::fromLocalFile(QString::fromStdString(dentro.string())),
                  QUrl::fromLocalFile(QString::fromStdString((cartella.path() / "a.txt").string())),
                  QUrl::fromLocalFile(QString::fromStdString((cartella.path() / "b c.pdf").string()))});
    EXPECT_TRUE(entra(*widget, dati));
    EXPECT_NE(aspetto(*widget), riposo) << "a file drag shows the hover look";
    EXPECT_TRUE(rilascia(*widget, dati));
    EXPECT_EQ(aspetto(*widget), riposo);
    ASSERT_EQ(rilasci.size(), 1u);
    EXPECT_EQ(rilasci[0], (std::vector<fs::path>{dentro, cartella.path() / "a.txt", cartella.path() / "b c.pdf"}));
    EXPECT_FALSE(widget->visibile());
}

TEST_F(WidgetInvioX11, TextOrAWebLinkIsRefusedWithoutTheHoverLook) {
    auto widget = crea(ModoWidget::sempre);
    widget->accendi();
    const QString riposo = aspetto(*widget);
    QMimeData testo;
    testo.setText(QStringLiteral("/tmp/a.txt"));
    QMimeData link;
    link.setUrls({QUrl(QStringLiteral("http://example.com/a.txt"))});
    for (const QMimeData* dati : {&testo, &link}) {
        EXPECT_FALSE(entra(*widget, *dati));
        EXPECT_EQ(aspetto(*widget), riposo);
        EXPECT_FALSE(rilascia(*widget, *dati));
    }
    EXPECT_TRUE(rilasci.empty());
    EXPECT_TRUE(widget->visibile());
}

TEST_F(WidgetInvioX11, ADragLeavingTheCornerWidgetHidesItAndAnAlwaysWidgetStays) {
    for (ModoWidget modo : {ModoWidget::angolo, ModoWidget::sempre}) {
        auto widget = crea(modo);
        widget->accendi();
        trascinaNellAngolo();
        ASSERT_TRUE(finche([&] { return widget->visibile(); }));
        QMimeData dati;
        dati.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp"))});
        ASSERT_TRUE(entra(*widget, dati));
        QDragLeaveEvent uscita;
        QCoreApplication::sendEvent(vista(*widget), &uscita);
        EXPECT_EQ(widget->visibile(), modo == ModoWidget::sempre);
        input->button(1, false);
    }
}

TEST_F(WidgetInvioX11, MovesWhileShownInAlwaysModeAreStoredAndBringItBackNextTime) {
    {
        auto widget = crea(ModoWidget::sempre);
        widget->accendi();
        ASSERT_TRUE(finche([&] { return widget->finestra().isVisible(); }));
        widget->finestra().move(300, 200);
        ASSERT_TRUE(finche([] { return Preferenze::posizioneWidget() == Preferenze::Punto{300, 200}; }));
        EXPECT_EQ(widget->posizioneLibera(), QPoint(300, 200));
    }
    // The next start, as the engine applies the settings.
    auto widget = crea(ModoWidget::sempre);
    const auto salvata = Preferenze::posizioneWidget();
    ASSERT_TRUE(salvata);
    widget->impostaPosizioneLibera(WidgetInvio::Punto{salvata->x, salvata->y});
    widget->impostaModo(ModoWidget::sempre);
    widget->accendi();
    ASSERT_TRUE(finche([&] { return widget->finestra().isVisible(); }));
    EXPECT_EQ(widget->finestra().pos(), QPoint(300, 200));
    // Another corner keeps it there.
    widget->impostaAngolo(AngoloWidget::altoSinistra);
    EXPECT_EQ(widget->finestra().pos(), QPoint(300, 200));
}

TEST_F(WidgetInvioX11, MovesInCornerModeAreNotStored) {
    auto widget = crea(ModoWidget::angolo);
    widget->accendi();
    trascinaNellAngolo();
    ASSERT_TRUE(finche([&] { return widget->visibile(); }));
    widget->finestra().move(300, 200);
    lascia();
    EXPECT_FALSE(Preferenze::posizioneWidget());
    EXPECT_FALSE(widget->posizioneLibera());
}

TEST_F(WidgetInvioX11, EveryPartHasAnAccessibleName) {
    auto widget = crea(ModoWidget::sempre);
    EXPECT_FALSE(widget->finestra().accessibleName().isEmpty());
    EXPECT_FALSE(vista(*widget)->accessibleName().isEmpty());
    EXPECT_EQ(vista(*widget)->accessibleDescription(), QStringLiteral("Studio"));
}

// The user's drag from another program, through the server's own raw
// events and the XDND exchange Qt speaks.
class WidgetInvioTrascinato : public WidgetInvioX11 {
  protected:
    std::unique_ptr<FinestraWidgetInvio> veroInAngolo() {
        auto widget = std::make_unique<FinestraWidgetInvio>(
            FinestraWidgetInvio::Ambiente{RawInput::x11(display), EventTap::x11(display), &MainQueue::shared()});
        widget->impostaMisura(MisuraWidget::medio);
        widget->impostaModo(ModoWidget::angolo);
        widget->impostaDestinazione("Studio");
        widget->alRilascio = [this](const std::vector<fs::path>& percorsi) { rilasci.push_back(percorsi); };
        widget->accendi();
        return widget;
    }
    TrascinaFile::Esito trascina(const std::string& tipo, const std::string& dati) {
        // Into the screen's corner, then back onto the widget it brought.
        TrascinaFile mano(display, {600, 300}, {1270, 710}, {1190, 630}, {tipo}, dati);
        EXPECT_TRUE(finche([&] { return mano.finito(); }));
        return mano.esito();
    }
};

TEST_F(WidgetInvioTrascinato, AFolderAndTwoFilesDroppedInTheCornerGoOnOnceAsThreeItems) {
    TemporaryFolder cartella;
    const fs::path dentro = cartella.path() / "Progetto";
    fs::create_directory(dentro);
    std::ofstream(cartella.path() / "a.txt") << "a";
    std::ofstream(cartella.path() / "b.pdf") << "b";
    auto widget = veroInAngolo();
    ASSERT_TRUE(widget->osserva()) << "the test X server has no XInput 2.2";
    std::string uri;
    for (const fs::path& p : {dentro, cartella.path() / "a.txt", cartella.path() / "b.pdf"})
        uri += QUrl::fromLocalFile(QString::fromStdString(p.string())).toEncoded().toStdString() + "\r\n";
    const auto esito = trascina("text/uri-list", uri);
    EXPECT_TRUE(esito.bersaglio) << "the widget never showed under the drag";
    EXPECT_TRUE(esito.accettato);
    EXPECT_TRUE(esito.finitoAccettato);
    ASSERT_TRUE(finche([&] { return !rilasci.empty(); }));
    lascia();
    ASSERT_EQ(rilasci.size(), 1u);
    EXPECT_EQ(rilasci[0], (std::vector<fs::path>{dentro, cartella.path() / "a.txt", cartella.path() / "b.pdf"}));
    EXPECT_TRUE(finche([&] { return !widget->finestra().isVisible(); }));
}

TEST_F(WidgetInvioTrascinato, TextOrAWebLinkIsRefused) {
    auto widget = veroInAngolo();
    ASSERT_TRUE(widget->osserva()) << "the test X server has no XInput 2.2";
    for (auto [tipo, dati] : {std::pair<std::string, std::string>{"text/plain", "/tmp/a.txt"},
                              std::pair<std::string, std::string>{"text/uri-list", "http://example.com/a.txt\r\n"}}) {
        const auto esito = trascina(tipo, dati);
        EXPECT_TRUE(esito.bersaglio) << tipo;
        EXPECT_FALSE(esito.accettato) << tipo;
        lascia();
    }
    EXPECT_TRUE(rilasci.empty());
}

} // namespace
} // namespace orvanto
