#pragma once

namespace orvanto {

// What every Quit entry does: terminaApplicazione when the launch set it,
// else leave the event loop.
void termina();

} // namespace orvanto
