#include "app/ui/MenuBarGlyph.hpp"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <algorithm>

namespace orvanto::MenuBarGlyph {
namespace {

QPainterPath arrotondato(double u, double x, double y, double w, double h, double raggio) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x * u, y * u, w * u, h * u), raggio * u, raggio * u);
    return path;
}

QColor coloreDelTesto(QIcon::Mode mode) {
    QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
    default: return palette.color(QPalette::Active, QPalette::WindowText);
    }
}

class GlyphEngine final : public QIconEngine {
public:
    GlyphEngine(Kind kind, double lato) : kind_(kind), lato_(lato) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap((QSizeF(rect.size()) * scale).toSize(), mode, state, scale));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` is in device pixels already; `scale` only marks the result.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        double side = std::min(image.width(), image.height());
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate((image.width() - side) / 2, (image.height() - side) / 2);
            disegna(painter, kind_, side, coloreDelTesto(mode));
        }
        QPixmap result = QPixmap::fromImage(std::move(image));
        result.setDevicePixelRatio(scale);
        return result;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        int side = static_cast<int>(lato_);
        return {QSize(side, side)};
    }

    QIconEngine* clone() const override { return new GlyphEngine(kind_, lato_); }
    QString key() const override { return QStringLiteral("MenuBarGlyph"); }

private:
    Kind kind_;
    double lato_;
};

} // namespace

void disegna(QPainter& painter, Kind kind, double lato, const QColor& colore) {
    const double u = lato / 100;
    const QPainterPath grande = arrotondato(u, 9, 16, 58, 47, 9);
    const QPainterPath piccolo = arrotondato(u, 54, 55, 37, 29, 6);
    const QPainterPath spazio = arrotondato(u, 49, 50, 47, 39, 11);
    const QPen tratto(colore, 7 * u);

    painter.save();
    if (kind == Kind::sender) {
        painter.strokePath(grande, tratto);
    } else {
        painter.fillPath(grande, colore);
    }
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(spazio, Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (kind == Kind::receiver) {
        painter.strokePath(piccolo, tratto);
    } else {
        painter.fillPath(piccolo, colore);
    }
    painter.restore();
}

QIcon immagine(Kind kind, double lato) { return QIcon(new GlyphEngine(kind, lato)); }

} // namespace orvanto::MenuBarGlyph
