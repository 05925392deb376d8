#include "foundation/CartellaDati.hpp"

#include <cstdlib>

namespace orvanto::CartellaDati {

std::optional<std::filesystem::path> orvanto() {
    // The XDG rule: a relative value is invalid and ignored.
    if (const char* dati = std::getenv("XDG_DATA_HOME"); dati && dati[0] == '/')
        return std::filesystem::path(dati) / "Orvanto";
    if (const char* casa = std::getenv("HOME"); casa && casa[0] == '/')
        return std::filesystem::path(casa) / ".local" / "share" / "Orvanto";
    return std::nullopt;
}

} // namespace orvanto::CartellaDati
