#include "receiver/ui/VistaOspite.hpp"

#include "foundation/Decimale.hpp"
#include "foundation/TracciaFotogrammi.hpp"
#include "platform/log/Log.hpp"
#include "platform/renderer/gl/GlRenderer.hpp"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QWindow>
#include <cmath>
#include <string>
#include <utility>
#include <xcb/xcb.h>

namespace orvanto {
namespace {

// The X server fills the window black wherever it is exposed before a
// picture is swapped into it, instead of leaving what was under it.
void sfondoNero(QWindow& finestra) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connessione = x11 ? x11->connection() : nullptr;
    if (!connessione) return;
    const std::uint32_t nero = xcb_setup_roots_iterator(xcb_get_setup(connessione)).data->black_pixel;
    xcb_change_window_attributes(connessione, static_cast<xcb_window_t>(finestra.winId()), XCB_CW_BACK_PIXEL, &nero);
    xcb_flush(connessione);
}

} // namespace

VistaOspite::VistaOspite(const RenderDevice& device, QWidget* parent)
    : QOpenGLWidget(parent), vetro_(new QWindow),
      vetroPossibile_(QGuiApplication::platformName() == QLatin1String("xcb")) {
    setFormat(GlRenderer::format(device));
    // A frame stays in the frame buffer until the renderer replaces it.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setAttribute(Qt::WA_OpaquePaintEvent);

    vetro_->setSurfaceType(QSurface::OpenGLSurface);
    vetro_->setFormat(GlRenderer::format(device));
    // Keys, the pointer and focus stay with the display window.
    vetro_->setFlags(vetro_->flags() | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    contenitore_ = QWidget::createWindowContainer(vetro_, parent);
    contenitore_->setFocusPolicy(Qt::NoFocus);
    contenitore_->setAttribute(Qt::WA_TransparentForMouseEvents);
    contenitore_->hide();

    // Composed with the window, a picture is drawn for the frame timeline
    // once the swap has put it on screen: a present only asks Qt for the
    // paint that composes and swaps.
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        disegnato();
        emit scambiato();
    });
}

bool VistaOspite::acquire() {
    const QWindow* shown = window()->windowHandle();
    if (!isVisible() || !shown || !shown->isExposed() || !isValid()) return false;
    // Until the surface laid over the view is shown (it is laid there
    // after the first picture), frames are composed rather than held a beat.
    if (suVetro_ && vetro_->isExposed()) {
        if (context()->makeCurrent(vetro_)) {
            // The view's frame buffer stays bound across a change of surface.
            context()->functions()->glBindFramebuffer(GL_FRAMEBUFFER, context()->defaultFramebufferObject());
            return true;
        }
        Log::line("DisplayWindow", "ℹ️ il contesto OpenGL non disegna sulla finestra propria del video: "
                                   "i fotogrammi passano dalla composizione della finestra");
        vetroPossibile_ = false;
        mostraVetro();
    }
    makeCurrent();
    return QOpenGLContext::currentContext() == context();
}

void VistaOspite::present() {
    ++presentati_;
    // A present with nothing new (the pointer moved) leaves the picture waiting.
    if (fotogrammaNuovo()) fotogrammaDaScambiare_ = fotogrammaNuovo();
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (current == context() && current->surface() == vetro_) {
        current->swapBuffers(vetro_);
        disegnato();
        QMetaObject::invokeMethod(this, &VistaOspite::scambiato, Qt::QueuedConnection);
        return;
    }
    update();
}

void VistaOspite::disegnato() {
    if (const auto fotogramma = std::exchange(fotogrammaDaScambiare_, std::nullopt))
        tracciaFotogramma(TracciaFotogrammi::Tappa::disegnato, *fotogramma);
}

void VistaOspite::usaVetro(bool libero) {
    libero_ = libero;
    mostraVetro();
}

void VistaOspite::mostraVetro() {
    const bool su = vetroPossibile_ && libero_ && isVisible();
    contenitore_->setGeometry(geometry());
    if (su == suVetro_) return;
    suVetro_ = su;
    if (su) sfondoNero(*vetro_);
    contenitore_->setVisible(su);
    // Frames now go to the other surface, which holds no picture yet.
    if (suRiallineamento) suRiallineamento();
}

void VistaOspite::resizeGL(int, int) {
    // A new frame buffer holds nothing: black until the next frame.
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

void VistaOspite::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    contenitore_->setGeometry(geometry());
    riallineaSuperficie();
}

void VistaOspite::moveEvent(QMoveEvent* event) {
    QOpenGLWidget::moveEvent(event);
    contenitore_->setGeometry(geometry());
}

void VistaOspite::showEvent(QShowEvent* event) {
    QOpenGLWidget::showEvent(event);
    riallineaSuperficie();
    mostraVetro();
}

void VistaOspite::hideEvent(QHideEvent* event) {
    QOpenGLWidget::hideEvent(event);
    mostraVetro();
}

bool VistaOspite::event(QEvent* event) {
    const bool handled = QOpenGLWidget::event(event);
    // The window moved to a screen of another scale.
    if (event->type() == QEvent::ScreenChangeInternal) riallineaSuperficie();
    return handled;
}

void VistaOspite::riallineaSuperficie() {
    const double scale = devicePixelRatioF();
    if (contentsScale() != scale) setContentsScale(scale);
    setBounds({double(width()), double(height())});
    // Halves away from zero, as Qt sizes the frame buffer.
    const int pixelWidth = static_cast<int>(std::lround(width() * scale));
    const int pixelHeight = static_cast<int>(std::lround(height() * scale));
    if (pixelWidth <= 0 || pixelHeight <= 0) return;
    if (drawableSize() == PixelSize{pixelWidth, pixelHeight}) return;
    setDrawableSize({pixelWidth, pixelHeight});
    Log::untimed("DisplayWindow", "📐 superficie di disegno riallineata → " + std::to_string(width()) + "×" +
                                      std::to_string(height()) + " punti · " + std::to_string(pixelWidth) +
                                      "×" + std::to_string(pixelHeight) + " pixel · scala " +
                                      decimale(scale) + "×");
    if (suRiallineamento) suRiallineamento();
}

} // namespace orvanto
