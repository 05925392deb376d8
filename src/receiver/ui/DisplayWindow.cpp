#include "receiver/ui/DisplayWindow.hpp"

#include "foundation/L10n.hpp"
#include "foundation/stream/CursorOverlayConfig.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/ChiusuraPropria.hpp"
#include "platform/cursorimage/CursorTheme.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "receiver/pipeline/CursorOverlay.hpp"
#include "receiver/ui/VistaOspite.hpp"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QLabel>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace orvanto {
namespace {

// A panel of ours that floats above the other windows.
bool fluttuante(const QWidget& finestra) {
    return finestra.isWindow() && finestra.windowType() == Qt::Tool &&
           finestra.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// WM_TRANSIENT_FOR of a mapped window: Qt writes it only when it maps one.
void transitoria(QWidget& finestra, xcb_window_t di) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connessione = x11 ? x11->connection() : nullptr;
    if (!connessione) return;
    const auto id = static_cast<xcb_window_t>(finestra.winId());
    if (di == XCB_NONE)
        xcb_delete_property(connessione, id, XCB_ATOM_WM_TRANSIENT_FOR);
    else
        xcb_change_property(connessione, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &di);
    xcb_flush(connessione);
}

} // namespace

// Watches the X server for the window manager's _NET_WM_STATE of this
// window: the only word that a full-screen transition happened.
class DisplayWindow::StatoFinestra final : public QAbstractNativeEventFilter {
  public:
    explicit StatoFinestra(DisplayWindow& owner) : owner_(owner) {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        connection_ = x11 ? x11->connection() : nullptr;
        if (!connection_) return;
        state_ = atom("_NET_WM_STATE");
        fullScreen_ = atom("_NET_WM_STATE_FULLSCREEN");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~StatoFinestra() override {
        if (connection_) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        const QWindow* window = owner_.windowHandle();
        if (!window || notify->window != window->winId() || notify->atom != state_) return false;
        owner_.statoCambiato(holdsFullScreen(notify->window));
        return false;
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    bool holdsFullScreen(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, state_, XCB_ATOM_ATOM, 0, 64), nullptr);
        if (!reply) return false;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
        bool found = false;
        for (int i = 0; i < count; ++i)
            found = found || atoms[i] == fullScreen_;
        std::free(reply);
        return found;
    }

    DisplayWindow& owner_;
    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t state_ = XCB_ATOM_NONE;
    xcb_atom_t fullScreen_ = XCB_ATOM_NONE;
};

std::shared_ptr<DisplayWindow> DisplayWindow::make(QScreen* targetScreen, const RenderDevice& device,
                                                   bool windowed, QSize windowSize, Ambiente ambiente) {
    // Handlers of the window's own events may hold the last reference.
    return std::shared_ptr<DisplayWindow>(
        new DisplayWindow(targetScreen, device, windowed, windowSize, std::move(ambiente)),
        [](DisplayWindow* window) { window->deleteLater(); });
}

std::shared_ptr<DisplayWindow> DisplayWindow::make(QScreen* targetScreen, const RenderDevice& device,
                                                   bool windowed, QSize windowSize) {
    return make(targetScreen, device, windowed, windowSize, Ambiente{});
}

DisplayWindow::DisplayWindow(QScreen* targetScreen, const RenderDevice& device, bool windowed,
                             QSize windowSize, Ambiente ambiente)
    : QWidget(nullptr, Qt::Window),
      DisplayWindowCore(ambiente.main ? *ambiente.main : MainQueue::shared()),
      targetScreen_(targetScreen ? targetScreen : QGuiApplication::primaryScreen()),
      displays_(ambiente.displays ? std::move(ambiente.displays) : Displays::x11()),
      theme_(ambiente.theme ? std::move(ambiente.theme)
                            : std::shared_ptr<CursorTheme>(CursorTheme::xcursor())) {
    setScreen(targetScreen_);
    QRect frame = targetScreen_->geometry();
    if (!windowed) {
        // Out of full screen a window the user can move, with room around it
        // for its frame and the desktop's panels.
        frame = targetScreen_->availableGeometry();
        windowSize = frame.size() * 3 / 4;
    }
    // Centred: the frame's centre less half the size.
    const QRect content(QPoint(frame.x() + (frame.width() - windowSize.width()) / 2,
                               frame.y() + (frame.height() - windowSize.height()) / 2),
                        windowSize);
    setWindowTitle(windowed ? QStringLiteral("Orvanto Receiver — Test") : QStringLiteral("Orvanto"));
    setGeometry(content);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setMouseTracking(false);

    vista_ = new VistaOspite(device, this);
    vista_->setGeometry(0, 0, content.width(), content.height());
    // Over the view until the first picture is on screen: the picture's own
    // surface, laid over the view once nothing covers it, holds nothing
    // before it and would show what was on the screen under the window.
    attesa_ = new QLabel(this);
    attesa_->setTextFormat(Qt::PlainText);
    attesa_->setText(QString::fromStdString(L10n::text("receiver.display.attesa")));
    attesa_->setAccessibleName(attesa_->text());
    attesa_->setAlignment(Qt::AlignCenter);
    attesa_->setWordWrap(true);
    attesa_->setFont(Caratteri::sistema(15));
    QPalette chiaro = attesa_->palette();
    chiaro.setColor(QPalette::WindowText, QColor(235, 235, 235));
    attesa_->setPalette(chiaro);
    attesa_->setGeometry(rect());
    // Qt composes the empty view too: only a presented picture replaces the text.
    connect(vista_, &VistaOspite::scambiato, attesa_, [this] {
        if (vista_->presentati() > 0) attesa_->hide();
    });
    qApp->installEventFilter(this);
    if (CursorOverlayConfig::isEnabled())
        cursorOverlay_ = std::make_unique<CursorOverlay>(*vista_, *theme_,
                                                         ambiente.clock ? *ambiente.clock : Clock::steady());
    statoFinestra_ = std::make_unique<StatoFinestra>(*this);
    auto* tuttoSchermo = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(tuttoSchermo, &QShortcut::activated, this, [this] { alternaTuttoSchermo(); });
}

DisplayWindow::~DisplayWindow() {
    lasciaPannelli();
    // The overlay points into the view; it goes first.
    cursorOverlay_.reset();
}

RenderSurface& DisplayWindow::metalLayer() {
    return *vista_;
}

std::uint32_t DisplayWindow::displayID() const {
    std::vector<DisplayInfo> displays;
    try {
        displays = displays_->list();
    } catch (const DisplaysError&) {
        return 0;
    }
    const QScreen* under = screen() ? screen() : targetScreen_;
    const std::string name = under->name().toStdString();
    const double ratio = under->devicePixelRatio();
    const QRect geometry = under->geometry();
    for (const auto& display : displays) {
        if (display.name == name) return display.id;
    }
    // Screens Qt does not name after their output: by their place in pixels.
    for (const auto& display : displays) {
        if (display.x == std::lround(geometry.x() * ratio) &&
            display.y == std::lround(geometry.y() * ratio) &&
            display.width == std::lround(geometry.width() * ratio) &&
            display.height == std::lround(geometry.height() * ratio))
            return display.id;
    }
    for (const auto& display : displays)
        if (display.primary) return display.id;
    return displays.empty() ? 0 : displays.front().id;
}

void DisplayWindow::mostra() {
    show();
    raise();
    activateWindow();
    tieniPannelliSopra();
}

bool DisplayWindow::visibile() const {
    return isVisible();
}

void DisplayWindow::alternaTuttoSchermo() {
    if (!tuttoSchermo_) {
        transizione(Transizione::willEnter);
        showFullScreen();
    } else {
        transizione(Transizione::willExit);
        showNormal();
    }
}

void DisplayWindow::statoCambiato(bool fullScreen) {
    if (fullScreen == tuttoSchermo_) return;
    tuttoSchermo_ = fullScreen;
    tieniPannelliSopra();
    transizione(fullScreen ? Transizione::didEnter : Transizione::didExit);
}

void DisplayWindow::ordinaFuoriEChiudi() {
    chiudendo_ = true;
    lasciaPannelli();
    chiudiDaSola(*this);
}

void DisplayWindow::closeEvent(QCloseEvent* event) {
    if (!chiudendo_ && !richiestaDiChiusura()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void DisplayWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    vista_->setGeometry(rect());
    attesa_->setGeometry(rect());
}

bool DisplayWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType() || (event->type() != QEvent::Show && event->type() != QEvent::Hide))
        return QWidget::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->parentWidget() == this)
        QMetaObject::invokeMethod(this, [this] { seguiCoperture(); }, Qt::QueuedConnection);
    else if (event->type() == QEvent::Show && fluttuante(*widget) && !chiudendo_ && isVisible())
        tieniSopra(*widget);
    return QWidget::eventFilter(watched, event);
}

void DisplayWindow::tieniSopra(QWidget& pannello) {
    QWindow* qui = windowHandle();
    QWindow* suo = pannello.windowHandle();
    if (!qui || !suo) return;
    suo->setTransientParent(qui);
    transitoria(pannello, static_cast<xcb_window_t>(winId()));
    pannello.raise();
}

void DisplayWindow::tieniPannelliSopra() {
    for (QWidget* finestra : QApplication::topLevelWidgets())
        if (finestra != this && fluttuante(*finestra) && finestra->isVisible()) tieniSopra(*finestra);
}

void DisplayWindow::lasciaPannelli() {
    QWindow* qui = windowHandle();
    if (!qui) return;
    for (QWidget* finestra : QApplication::topLevelWidgets()) {
        QWindow* sua = finestra->windowHandle();
        if (finestra == this || !sua || sua->transientParent() != qui) continue;
        sua->setTransientParent(nullptr);
        transitoria(*finestra, XCB_NONE);
    }
}

void DisplayWindow::seguiCoperture() {
    bool libero = true;
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != vista_ && child != vista_->contenitoreVetro() && child->isVisibleTo(this)) libero = false;
    vista_->usaVetro(libero);
}

} // namespace orvanto
