#pragma once

class QColor;
class QPainter;
class QRectF;

namespace orvanto {

// A rounded rectangle filled with `riempimento` inside a 0.5-point `bordo`
// ring. Ring and fill do not overlap, so a translucent edge reads as its own
// colour over whatever lies behind the shape.
void dipingiRiquadro(QPainter& painter, const QRectF& area, double raggio, const QColor& riempimento,
                     const QColor& bordo);

} // namespace orvanto
