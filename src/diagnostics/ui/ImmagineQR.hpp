#pragma once

#include <QImage>

#include <optional>
#include <string_view>

namespace orvanto::InvioFeedback {

// `testo` as a QR code at most `lato` points a side for a 2x screen: whole
// pixels a module, a quiet zone of four modules, hard edges. None when the
// text does not fit a code.
std::optional<QImage> immagineQR(std::string_view testo, double lato);

} // namespace orvanto::InvioFeedback
