#include "foundation/ui/MenuBarGlyph.hpp"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace orvanto::MenuBarGlyph {
namespace {

QPainterPath arrotondato(double u, double x, double y, double w, double h, double raggio) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x * u, y * u, w * u, h * u), raggio * u, raggio * u);
    return path;
}

// Trays that tint take the icon as a mask; those that do not show it as it
// is, on panels light or dark: a light glyph with a dark rim reads on both.
const QColor chiaro(0xf4, 0xf4, 0xf4);
const QColor scuro(0x1c, 0x1c, 0x1c);

QImage tinta(const QImage& forma, const QColor& colore) {
    QImage tinta = forma;
    QPainter painter(&tinta);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinta.rect(), colore);
    return tinta;
}

QImage conBordo(Kind kind, QSize size, QIcon::Mode mode) {
    QImage forma(size, QImage::Format_ARGB32_Premultiplied);
    forma.fill(Qt::transparent);
    const double side = std::min(size.width(), size.height());
    // The rim: about one pixel at tray sizes, thicker when drawn large.
    const int bordo = std::max(1, static_cast<int>(side * 0.04));
    {
        QPainter painter(&forma);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate((size.width() - side) / 2, (size.height() - side) / 2);
        // Shrunk by the rim, so that the rim stays inside the image.
        painter.translate(bordo, bordo);
        disegna(painter, kind, side - 2 * bordo, Qt::black);
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (mode == QIcon::Disabled) painter.setOpacity(0.45);
    const QImage bordoScuro = tinta(forma, scuro);
    for (int dy = -bordo; dy <= bordo; ++dy)
        for (int dx = -bordo; dx <= bordo; ++dx)
            if (dx * dx + dy * dy <= bordo * bordo + 1) painter.drawImage(dx, dy, bordoScuro);
    painter.drawImage(0, 0, tinta(forma, chiaro));
    return image;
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
        QPixmap result = QPixmap::fromImage(conBordo(kind_, size.expandedTo(QSize(1, 1)), mode));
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

QIcon immagine(Kind kind, double lato) {
    QIcon icon(new GlyphEngine(kind, lato));
    icon.setIsMask(true);
    return icon;
}

} // namespace orvanto::MenuBarGlyph
