#pragma once

namespace orvanto::ImpostazioniSchermo {

// Opens the screen window: the start window's screen gear and the quick
// picker's settings button lead here.
void apri();

} // namespace orvanto::ImpostazioniSchermo
