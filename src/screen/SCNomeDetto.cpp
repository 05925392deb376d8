#include "screen/SCNomeDetto.hpp"

namespace orvanto {

SCNomeDetto::Esito SCNomeDetto::cerca(const std::string&, const std::vector<DispositivoSchermo>&) { return {}; }

} // namespace orvanto
