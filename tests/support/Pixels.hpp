#pragma once

// Widgets drawn alone to images, and colours read back from them, for tests
// of how a widget paints. Links Qt6::Widgets.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvanto {

// `widget` alone (no parent background) on a transparent image at `ratio`
// device pixels per point.
inline QImage drawnAlone(QWidget& widget, qreal ratio = 2.0) {
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// The premultiplied value of a device pixel, as painting leaves it: a
// translucent colour over nothing reads as that colour premultiplied.
inline QRgb premultipliedAt(const QImage& image, int x, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
}

// Whether a premultiplied pixel is `expected` painted over nothing, within
// `tolerance` per channel.
inline ::testing::AssertionResult paintedAs(QRgb pixel, const QColor& expected, int tolerance = 2) {
    const QRgb want = qPremultiply(expected.rgba());
    const int channels[][2] = {{qRed(pixel), qRed(want)},
                               {qGreen(pixel), qGreen(want)},
                               {qBlue(pixel), qBlue(want)},
                               {qAlpha(pixel), qAlpha(want)}};
    for (const auto& channel : channels)
        if (std::abs(channel[0] - channel[1]) > tolerance)
            return ::testing::AssertionFailure()
                   << "painted " << std::hex << pixel << ", expected " << want << " (" << qPrintable(expected.name(QColor::HexArgb)) << ")";
    return ::testing::AssertionSuccess();
}

} // namespace orvanto
