#pragma once

#include <optional>
#include <string_view>

namespace orvanto {

// How transfers treat the system's file cache, for the life of the process.
struct ModoCache {
    enum class Modo { piena, scarico, nessuna };

    // From ORVANTO_CACHE, else the setting "trasferimento.cache", worked out
    // on first use; later changes count from the next launch.
    static Modo corrente();
    // The variable wins when it names a mode (any case); else the setting
    // gives "scarico" or "nessuna", and anything else `piena`.
    static Modo da(std::optional<std::string_view> ambiente, std::optional<std::string_view> impostazione);
};

} // namespace orvanto
