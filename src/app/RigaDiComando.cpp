#include "app/RigaDiComando.hpp"

#include "app/AvvioAllAccesso.hpp"
#include "edition/Tindro.hpp"
#include "foundation/L10n.hpp"
#include "foundation/LanguageManager.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvanto {
namespace {

// Qt's options that take a value, as the next argument or after '='.
constexpr std::array<std::string_view, 14> qtConValore = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "name", "title", "style", "stylesheet"};
// Qt's options that stand alone.
constexpr std::array<std::string_view, 6> qtSoli = {"reverse", "widgetcount", "nograb", "dograb", "sync",
                                                    "qmljsdebugger"};

// The runtime copy of the receiver-only edition, told the stick it came from.
bool daChiavetta(std::string_view argomento) {
    return argomento.starts_with(Tindro::marcatore) && argomento.substr(Tindro::marcatore.size()).starts_with('=');
}

bool link(std::string_view argomento) {
    constexpr std::string_view schema = "orvanto:";
    return argomento.size() >= schema.size() &&
           std::equal(schema.begin(), schema.end(), argomento.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

template <std::size_t N>
bool tra(const std::array<std::string_view, N>& nomi, std::string_view nome) {
    return std::find(nomi.begin(), nomi.end(), nome) != nomi.end();
}

} // namespace

RigaDiComando RigaDiComando::leggi(const std::vector<std::string>& argomenti) {
    RigaDiComando riga;
    for (std::size_t i = 0; i < argomenti.size(); ++i) {
        const std::string_view a = argomenti[i];
        if (a == "--help" || a == "-h") return {Azione::aiuto, {}};
        if (a == "--version") return {Azione::versione, {}};
        if (a == AvvioAllAccesso::argomentoLogin || a == AvvioAllAccesso::argomentoConnettore || a == LanguageManager::restartArgument || daChiavetta(a) || link(a)) continue;
        if (a.size() > 1 && a[0] == '-') {
            // Qt reads its options with one dash or two.
            std::string_view nome = a.substr(a.starts_with("--") ? 2 : 1);
            const auto uguale = nome.find('=');
            if (uguale != std::string_view::npos && tra(qtConValore, nome.substr(0, uguale))) continue;
            if (tra(qtSoli, nome)) continue;
            if (tra(qtConValore, nome) && i + 1 < argomenti.size()) {
                ++i;
                continue;
            }
        }
        return {Azione::errore, std::string(a)};
    }
    return riga;
}

std::string RigaDiComando::uso(std::string_view programma) {
    return L10n::format("cli.usage", {std::string(programma)});
}

} // namespace orvanto
