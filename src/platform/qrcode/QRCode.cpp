#include "platform/qrcode/QRCode.hpp"

#include <qrencode.h>

#include <memory>

namespace orvanto::QRCode {

std::optional<Matrice> codifica(std::string_view testo) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> codice(
        QRcode_encodeData(static_cast<int>(testo.size()), reinterpret_cast<const unsigned char*>(testo.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!codice || codice->width <= 0) return std::nullopt;
    Matrice matrice;
    matrice.lato = codice->width;
    matrice.moduli.resize(static_cast<std::size_t>(codice->width) * static_cast<std::size_t>(codice->width));
    // Bit 0 of each byte is the module's colour; the others are libqrencode's bookkeeping.
    for (std::size_t i = 0; i < matrice.moduli.size(); ++i) matrice.moduli[i] = codice->data[i] & 1;
    return matrice;
}

} // namespace orvanto::QRCode
