#include "mirror/TelefoniSullaUSB.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace orvanto::TelefoniSullaUSB {

namespace {

constexpr int apple = 0x05AC;
constexpr int primoProdotto = 0x1290;
constexpr int ultimoProdotto = 0x12AF;
constexpr std::array<std::string_view, 3> prefissi{"iPhone", "iPad", "iPod"};

} // namespace

bool eTelefono(std::optional<int> vendor, std::optional<int> prodotto, const std::optional<std::string>& nome) {
    if (vendor != apple) return false;
    if (prodotto && *prodotto >= primoProdotto && *prodotto <= ultimoProdotto) return true;
    return nome && std::any_of(prefissi.begin(), prefissi.end(),
                               [&](std::string_view prefisso) { return nome->starts_with(prefisso); });
}

bool eTelefono(const DispositivoSulBus& dispositivo) {
    return eTelefono(dispositivo.vendor, dispositivo.prodotto, dispositivo.nome);
}

Conteggio conta() {
    const auto bus = BusUSB::dispositivi();
    if (!bus) return {0, true};
    const auto telefoni = std::count_if(bus->begin(), bus->end(), [](const auto& d) { return eTelefono(d); });
    return {static_cast<int>(telefoni), false};
}

} // namespace orvanto::TelefoniSullaUSB
