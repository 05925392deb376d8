#include "screen/ui/ImpostazioniSchermo.hpp"

#include "screen/ui/SCFinestraSchermo.hpp"

namespace orvanto::ImpostazioniSchermo {

void apri() {
    SCFinestraSchermo::mostra();
}

} // namespace orvanto::ImpostazioniSchermo
