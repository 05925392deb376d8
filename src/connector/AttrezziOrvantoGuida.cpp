#include "connector/AttrezziOrvanto.hpp"
#include "guide/GDSearchIndex.hpp"

#include <algorithm>
#include <array>

namespace orvanto {
namespace {

bool cominciaConUna(const std::string& parola, const auto& radici) {
    return std::any_of(std::begin(radici), std::end(radici),
                       [&](std::string_view radice) { return parola.starts_with(radice); });
}

std::vector<std::string> paroleDellaRicerca(const std::string& ricerca) {
    return GDSearchIndex::words(GDSearchIndex::tokens(ricerca));
}

} // namespace

bool AttrezziOrvanto::chiedeDelProduttore(const std::string& ricerca) {
    static constexpr std::array<std::string_view, 23> delProduttore{
        "svilupp", "develop",  "autor",     "author",  "produtt", "maker",   "copyright", "diritt",
        "rights",  "propriet", "owner",     "azienda", "company", "apple",   "version",   "build",
        "sito",    "website",  "assistenz", "support", "contatt", "contact", "email"};
    // Only beside "who": alone, "made" or "creat" ask about something else.
    static constexpr std::array<std::string_view, 6> diChi{"fatt",     "made",  "make",
                                                           "programm", "creat", "realizz"};
    const auto parole = paroleDellaRicerca(ricerca);
    const bool chi =
        std::any_of(parole.begin(), parole.end(), [](const auto& p) { return p == "chi" || p == "who"; });
    return std::any_of(parole.begin(), parole.end(), [&](const std::string& parola) {
        return cominciaConUna(parola, delProduttore) || (chi && cominciaConUna(parola, diChi));
    });
}

bool AttrezziOrvanto::parlaDiLockdown(const std::string& ricerca) {
    const auto parole = paroleDellaRicerca(ricerca);
    return std::any_of(parole.begin(), parole.end(), [](const auto& p) { return p.starts_with("lockdown"); });
}

} // namespace orvanto
