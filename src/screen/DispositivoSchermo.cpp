#include "screen/DispositivoSchermo.hpp"

#include <algorithm>

namespace orvanto {

std::string DispositivoSchermo::nomeDistinto(const std::vector<DispositivoSchermo>& trovati) const {
    bool omonimo = std::any_of(trovati.begin(), trovati.end(), [this](const DispositivoSchermo& altro) {
        return altro.nome == nome && altro.servizio != servizio;
    });
    return omonimo ? servizio : nome;
}

} // namespace orvanto
