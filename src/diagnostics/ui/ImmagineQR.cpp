#include "diagnostics/ui/ImmagineQR.hpp"

#include "platform/qrcode/QRCode.hpp"

#include <algorithm>
#include <cmath>

namespace orvanto::InvioFeedback {

std::optional<QImage> immagineQR(std::string_view testo, double lato) {
    const auto matrice = QRCode::codifica(testo);
    if (!matrice) return std::nullopt;
    constexpr int quiete = 4;
    constexpr double scalaSchermo = 2;
    const int moduli = matrice->lato + 2 * quiete;
    const int fattore = std::max(1, static_cast<int>(std::floor(scalaSchermo * lato / moduli)));
    QImage immagine(moduli * fattore, moduli * fattore, QImage::Format_RGBA8888);
    if (immagine.isNull()) return std::nullopt;
    immagine.fill(Qt::white);
    const QRgb nero = qRgba(0, 0, 0, 255);
    for (int y = 0; y < matrice->lato; ++y)
        for (int x = 0; x < matrice->lato; ++x) {
            if (!matrice->scuro(x, y)) continue;
            for (int py = 0; py < fattore; ++py)
                for (int px = 0; px < fattore; ++px)
                    immagine.setPixel((quiete + x) * fattore + px, (quiete + y) * fattore + py, nero);
        }
    immagine.setDevicePixelRatio(scalaSchermo);
    return immagine;
}

} // namespace orvanto::InvioFeedback
