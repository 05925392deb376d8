#include "control/ui/Riquadro.hpp"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvanto {

void dipingiRiquadro(QPainter& painter, const QRectF& area, double raggio, const QColor& riempimento,
                     const QColor& bordo) {
    constexpr double spessore = 0.5;
    const QRectF dentro = area.adjusted(spessore, spessore, -spessore, -spessore);
    QPainterPath fuori;
    fuori.addRoundedRect(area, raggio, raggio);
    QPainterPath interno;
    const double raggioInterno = std::max(0.0, raggio - spessore);
    interno.addRoundedRect(dentro, raggioInterno, raggioInterno);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(fuori.subtracted(interno), bordo);
    painter.fillPath(interno, riempimento);
    painter.restore();
}

} // namespace orvanto
