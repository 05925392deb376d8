#include "screen/AspettoDispositivo.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace orvanto {

namespace {

bool contiene(std::string_view testo, std::string_view parte) { return testo.find(parte) != std::string_view::npos; }

} // namespace

std::string AspettoDispositivo::simbolo(const DispositivoSchermo& dispositivo) {
    if (dispositivo.dispositivo == "ipad") return "ipad.landscape";
    if (dispositivo.dispositivo == "iphone") return "iphone";
    std::string modello = dispositivo.modello;
    std::transform(modello.begin(), modello.end(), modello.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    // "imac" before the others: "iMacPro" is a desktop.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> famiglie{{
        {"imac", "desktopcomputer"},
        {"macbook", "laptopcomputer"},
        {"macmini", "macmini"},
        {"macstudio", "macstudio"},
        {"macpro", "macpro.gen3"},
    }};
    for (const auto& [parte, nome] : famiglie)
        if (contiene(modello, parte)) return std::string(nome);
    return "display";
}

std::optional<std::string> AspettoDispositivo::nomeModello(std::string_view modello) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> tabella{{
        {"MacBookPro", "MacBook Pro"},
        {"MacBookAir", "MacBook Air"},
        {"MacBook", "MacBook"},
        {"iMac", "iMac"},
        {"iMacPro", "iMac Pro"},
        {"Macmini", "Mac mini"},
        {"MacStudio", "Mac Studio"},
        {"MacPro", "Mac Pro"},
    }};
    for (const auto& [chiave, nome] : tabella)
        if (chiave == modello) return std::string(nome);
    return std::nullopt;
}

std::string AspettoDispositivo::dettaglio(const DispositivoSchermo& dispositivo, TipoCollegamento collegamento) {
    const auto famiglia = nomeModello(dispositivo.modello);
    const std::string nome = collegamento.nomeDaMostrare();
    return famiglia ? *famiglia + " \u00B7 " + nome : nome;
}

} // namespace orvanto
