#pragma once

#include <cstdint>

namespace orvanto {

// The colours the screen window's tables choose, without Qt; its widgets
// map each onto the palette's role of the same meaning.
enum class TintaSchermo : std::uint8_t { primaria, secondaria, terziaria, accento, buona, avviso, cattiva, blu };

} // namespace orvanto
