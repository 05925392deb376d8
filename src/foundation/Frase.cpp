#include "foundation/Frase.hpp"

#include "foundation/L10n.hpp"

#include <functional>

namespace orvanto {
namespace {

using Cerca = std::function<std::string(std::string_view)>;

std::string rendi(const Frase& frase, const Cerca& cerca) {
    std::string formato = cerca(frase.chiave());
    if (frase.parti().empty()) return formato;
    L10n::Arguments argomenti;
    for (const auto& parte : frase.parti()) {
        if (const auto* testo = std::get_if<std::string>(&parte.valore))
            argomenti.emplace_back(*testo);
        else
            argomenti.emplace_back(rendi(std::get<Frase>(parte.valore), cerca));
    }
    return L10n::fill(formato, argomenti);
}

} // namespace

Frase::Frase(std::string chiave) : chiave_(std::move(chiave)) {}

Frase::Frase(std::string chiave, std::vector<Parte> parti)
    : chiave_(std::move(chiave)), parti_(std::move(parti)) {}

Frase Frase::letterale(std::string testo) {
    return Frase("%@", {std::move(testo)});
}

std::string Frase::testo() const {
    return rendi(*this, [](std::string_view chiave) { return L10n::text(chiave); });
}

std::string Frase::testo(const L10n::Tables& tabelle) const {
    return rendi(*this, [&tabelle](std::string_view chiave) { return tabelle.text(chiave); });
}

bool Frase::operator==(const Frase& altra) const {
    return chiave_ == altra.chiave_ && parti_ == altra.parti_;
}

std::string citazione(std::string_view nome) {
    std::string formato = L10n::text("connettore.citazione");
    if (formato.find("%@") == std::string::npos && formato.find("$@") == std::string::npos)
        return "«" + std::string(nome) + "»";
    return L10n::fill(formato, {nome});
}

} // namespace orvanto
