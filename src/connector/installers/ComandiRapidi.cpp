#include "connector/installers/ComandiRapidi.hpp"

#include "foundation/L10n.hpp"

namespace orvanto {

std::string ComandiRapidi::nome(Comando comando) {
    const std::string chiave = "connettore.siri.nome." + std::string(comando.rawValue());
    return L10n::text(chiave);
}

void ComandiRapidi::elencaPresenti(const std::function<void(NomiPresenti)>& completamento) {
    completamento(std::nullopt);
}

} // namespace orvanto
