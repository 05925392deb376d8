#include "screen/PannelliSchermo.hpp"

#include "platform/log/Log.hpp"

#include <string_view>

namespace orvanto::PannelliSchermo {
namespace {

void mancante(std::string_view operazione) {
    Log::line("Schermo", "PannelliSchermo." + std::string(operazione) + ": non ancora disponibile");
}

// The stand-ins, each a named function so that ripristina() puts back the
// very ones the slots start with.
void cifre(const std::string&, const std::string&, int, Decisione) { mancante("mostraCifre"); }
void cifreInAttesa(const std::string&, const std::string&) { mancante("mostraCifreInAttesa"); }
void arrivo(const std::string&, int, Azione, Azione) { mancante("mostraArrivo"); }
void connessione(const std::string&, const std::optional<std::string>&, int, Azione, Azione) {
    mancante("mostraConnessioneInCorso");
}
void niente() {}
void chiuso(const std::string&) { mancante("chiusoDallAltro"); }

} // namespace

// Defined here with their stand-ins, not set at start-up: whoever calls a
// slot links this file, so no slot is ever empty.
std::function<void(const std::string&, const std::string&, int, Decisione)> mostraCifre = cifre;
std::function<void(const std::string&, const std::string&)> mostraCifreInAttesa = cifreInAttesa;
std::function<void(const std::string&, int, Azione, Azione)> mostraArrivo = arrivo;
std::function<void(const std::string&, const std::optional<std::string>&, int, Azione, Azione)>
    mostraConnessioneInCorso = connessione;
std::function<void()> chiudiTutto = niente;
std::function<void(const std::string&)> chiusoDallAltro = chiuso;
std::function<void()> chiudiBarraLibera = niente;

void ripristina() {
    mostraCifre = cifre;
    mostraCifreInAttesa = cifreInAttesa;
    mostraArrivo = arrivo;
    mostraConnessioneInCorso = connessione;
    chiudiTutto = niente;
    chiusoDallAltro = chiuso;
    chiudiBarraLibera = niente;
}

} // namespace orvanto::PannelliSchermo
