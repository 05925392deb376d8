#include "foundation/FraseJson.hpp"

namespace orvanto {

nlohmann::json inJson(const Frase& frase) {
    auto parti = nlohmann::json::array();
    for (const auto& parte : frase.parti()) {
        if (const auto* testo = std::get_if<std::string>(&parte.valore))
            parti.push_back({{"testo", {{"_0", *testo}}}});
        else
            parti.push_back({{"frase", {{"_0", inJson(std::get<Frase>(parte.valore))}}}});
    }
    return {{"chiave", frase.chiave()}, {"parti", std::move(parti)}};
}

namespace {

// The payload object of a part's case, when it has the shape {"_0": ...}.
const nlohmann::json* carico(const nlohmann::json& caso) {
    if (!caso.is_object()) return nullptr;
    const auto valore = caso.find("_0");
    return valore == caso.end() ? nullptr : &*valore;
}

std::optional<Frase::Parte> parteDaJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto testo = json.find("testo");
    const auto frase = json.find("frase");
    // Exactly one case; other keys do not count.
    if ((testo == json.end()) == (frase == json.end())) return std::nullopt;
    if (testo != json.end()) {
        const auto* valore = carico(*testo);
        if (!valore || !valore->is_string()) return std::nullopt;
        return Frase::Parte(valore->get<std::string>());
    }
    const auto* valore = carico(*frase);
    if (!valore) return std::nullopt;
    auto annidata = fraseDaJson(*valore);
    if (!annidata) return std::nullopt;
    return Frase::Parte(std::move(*annidata));
}

} // namespace

std::optional<Frase> fraseDaJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto chiave = json.find("chiave");
    const auto parti = json.find("parti");
    if (chiave == json.end() || !chiave->is_string() || parti == json.end() || !parti->is_array())
        return std::nullopt;
    std::vector<Frase::Parte> lette;
    lette.reserve(parti->size());
    for (const auto& parte : *parti) {
        auto letta = parteDaJson(parte);
        if (!letta) return std::nullopt;
        lette.push_back(std::move(*letta));
    }
    return Frase(chiave->get<std::string>(), std::move(lette));
}

} // namespace orvanto
