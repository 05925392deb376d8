#pragma once

namespace orvanto {

// Opens the guide: through apriGuidaGlobale when the launch set it, else a
// guide window of its own, kept until the next one replaces it.
void apriGuida();

} // namespace orvanto
