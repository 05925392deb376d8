#include "diagnostics/InfoMac.hpp"

#include "foundation/Testo.hpp"

#include <algorithm>
#include <vector>

namespace orvanto::InfoMac {

namespace {

std::vector<std::string> pezzi(std::string_view testo) {
    std::vector<std::string> parti;
    for (;;) {
        const auto barra = testo.find('|');
        parti.emplace_back(testo.substr(0, barra));
        if (barra == std::string_view::npos) return parti;
        testo.remove_prefix(barra + 1);
    }
}

} // namespace

std::optional<std::string> daAnnuncio(std::string_view annuncio) {
    const std::string pulito = Testo::senzaControlli(annuncio);
    const auto parti = pezzi(pulito);
    if (parti.size() < 2 || parti[0].empty() || parti[1].empty()) return std::nullopt;
    const auto parte = [&](std::size_t i) { return i < parti.size() ? parti[i] : std::string(); };
    const std::string& identificatore = parti[0];

    std::string riga = parte(3).empty() ? identificatore : parte(3);
    if (!parte(4).empty()) riga += " · " + parte(4);
    riga += " · " + identificatore + " · macOS " + parti[1];
    if (!parte(2).empty()) riga += " · Orvanto " + parte(2);
    return riga;
}

} // namespace orvanto::InfoMac
