#include "screen/PannelliSchermo.hpp"

#include "platform/log/Log.hpp"

#include <string_view>

namespace orvanto::PannelliSchermo {
namespace {

void mancante(std::string_view operazione) {
    Log::line("Schermo", "PannelliSchermo." + std::string(operazione) + ": non ancora disponibile");
}

[[maybe_unused]] const bool pronti = (ripristina(), true);

} // namespace

void ripristina() {
    mostraCifre = [](const std::string&, const std::string&, int, Decisione) { mancante("mostraCifre"); };
    mostraCifreInAttesa = [](const std::string&, const std::string&) { mancante("mostraCifreInAttesa"); };
    mostraArrivo = [](const std::string&, int, Azione, Azione) { mancante("mostraArrivo"); };
    mostraConnessioneInCorso = [](const std::string&, const std::optional<std::string>&, int, Azione, Azione) {
        mancante("mostraConnessioneInCorso");
    };
    chiudiTutto = [] {};
    chiusoDallAltro = [](const std::string&) { mancante("chiusoDallAltro"); };
    chiudiBarraLibera = [] {};
}

} // namespace orvanto::PannelliSchermo
