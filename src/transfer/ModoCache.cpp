#include "transfer/ModoCache.hpp"

#include "platform/defaults/Defaults.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace orvanto {
namespace {

constexpr std::array<std::pair<std::string_view, ModoCache::Modo>, 3> modi{{
    {"piena", ModoCache::Modo::piena},
    {"scarico", ModoCache::Modo::scarico},
    {"nessuna", ModoCache::Modo::nessuna},
}};

std::optional<ModoCache::Modo> modoDi(std::string_view parola) {
    std::string minuscola(parola);
    std::transform(minuscola.begin(), minuscola.end(), minuscola.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [nome, modo] : modi)
        if (minuscola == nome) return modo;
    return std::nullopt;
}

} // namespace

ModoCache::Modo ModoCache::da(std::optional<std::string_view> ambiente,
                              std::optional<std::string_view> impostazione) {
    if (ambiente)
        if (const auto modo = modoDi(*ambiente)) return *modo;
    if (impostazione)
        if (const auto modo = modoDi(*impostazione)) return *modo;
    return Modo::piena;
}

ModoCache::Modo ModoCache::corrente() {
    static std::once_flag una;
    static Modo modo = Modo::piena;
    std::call_once(una, [] {
        const char* ambiente = std::getenv("ORVANTO_CACHE");
        const auto impostazione = Defaults::standard().string("trasferimento.cache");
        modo = da(ambiente ? std::optional<std::string_view>(ambiente) : std::nullopt,
                  impostazione ? std::optional<std::string_view>(*impostazione) : std::nullopt);
    });
    return modo;
}

} // namespace orvanto
