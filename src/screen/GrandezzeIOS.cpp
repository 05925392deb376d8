#include "screen/GrandezzeIOS.hpp"

namespace orvanto {

std::optional<GrandezzeIOS> GrandezzeIOS::calcola(std::optional<std::pair<double, double>> pannello,
                                                  std::optional<int> scelte, const std::string& dispositivo) {
    if (!pannello) return std::nullopt;
    const auto opzioni = GrandezzaSchermo::opzioni(scelte);
    const auto salvata = GrandezzaSchermo::salvata(dispositivo, scelte);
    GrandezzeIOS grandezze;
    for (std::size_t i = 0; i < opzioni.size(); ++i) {
        grandezze.voci.push_back({opzioni[i].etichettaConIngrandimento(pannello->first, pannello->second),
                                  std::string(opzioni[i].rawValue())});
        if (opzioni[i] == salvata) grandezze.selezionata = i;
    }
    grandezze.nota =
        opzioni.size() > 2 ? "sc.dispositivo.ios.grandezza.nota" : "sc.dispositivo.ios.grandezza.nota.iphone";
    return grandezze;
}

} // namespace orvanto
