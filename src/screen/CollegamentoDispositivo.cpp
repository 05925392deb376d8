#include "screen/CollegamentoDispositivo.hpp"

#include "foundation/L10n.hpp"

namespace orvanto {

CollegamentoDispositivo CollegamentoDispositivo::calcola(bool usb, bool inSessione, TipoCollegamento tipoDispositivo,
                                                         std::optional<TipoCollegamento> strada) {
    const TipoCollegamento tipo = inSessione && strada ? *strada : tipoDispositivo;
    CollegamentoDispositivo collegamento;
    collegamento.accento = inSessione;
    // In session an unknown route is not taken for Wi-Fi.
    collegamento.wifi = inSessione ? strada == TipoCollegamento::wifi : tipoDispositivo == TipoCollegamento::wifi;
    collegamento.testo =
        usb ? L10n::text("sc.dispositivo.cavo")
            : L10n::format(inSessione ? "sc.dispositivo.collegato" : "sc.dispositivo.raggiungibile",
                           {tipo.nomeDaMostrare()});
    return collegamento;
}

} // namespace orvanto
