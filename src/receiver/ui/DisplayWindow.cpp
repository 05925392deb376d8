#include "receiver/ui/DisplayWindow.hpp"

#include "foundation/stream/CursorOverlayConfig.hpp"
#include "foundation/ui/ChiusuraPropria.hpp"
#include "platform/cursorimage/CursorTheme.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "receiver/pipeline/CursorOverlay.hpp"
#include "receiver/ui/VistaOspite.hpp"

#include <QAbstractNativeEventFilter>
#include <QChildEvent>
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
    if (CursorOverlayConfig::isEnabled())
        cursorOverlay_ = std::make_unique<CursorOverlay>(*vista_, *theme_,
                                                         ambiente.clock ? *ambiente.clock : Clock::steady());
    statoFinestra_ = std::make_unique<StatoFinestra>(*this);
    auto* tuttoSchermo = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(tuttoSchermo, &QShortcut::activated, this, [this] { alternaTuttoSchermo(); });
}

DisplayWindow::~DisplayWindow() {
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
    transizione(fullScreen ? Transizione::didEnter : Transizione::didExit);
}

void DisplayWindow::ordinaFuoriEChiudi() {
    chiudendo_ = true;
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
}

void DisplayWindow::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->added()) event->child()->installEventFilter(this);
}

bool DisplayWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched->isWidgetType() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        QMetaObject::invokeMethod(this, [this] { seguiCoperture(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void DisplayWindow::seguiCoperture() {
    bool libero = true;
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != vista_ && child != vista_->contenitoreVetro() && child->isVisibleTo(this)) libero = false;
    vista_->usaVetro(libero);
}

} // namespace orvanto
