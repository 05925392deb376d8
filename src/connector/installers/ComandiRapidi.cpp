#include "connector/installers/ComandiRapidi.hpp"

#include "foundation/L10n.hpp"

namespace orvanto {

std::string ComandiRapidi::nome(Comando comando) {
    return L10n::text("connettore.siri.nome." + std::string(comando.rawValue()));
}

void ComandiRapidi::elencaPresenti(const std::function<void(NomiPresenti)>& completamento) {
    completamento(std::nullopt);
}

} // namespace orvanto
