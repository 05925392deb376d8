#include "control/ui/ElencoMac.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"

#include <QComboBox>
#include <QSignalBlocker>

namespace orvanto {

void riempiElencoMac(QComboBox& elenco, const std::vector<MacDaComandare>& prima,
                     const std::vector<MacDaComandare>& trovati, std::string_view chiaveVoce,
                     std::string_view chiaveNessuno) {
    const std::optional<MacDaComandare> scelto = macScelto(elenco, prima);
    // One change of selection, at the end, not one per entry.
    const QSignalBlocker zitto(&elenco);
    elenco.clear();
    for (const MacDaComandare& mac : trovati)
        elenco.addItem(QString::fromStdString(L10n::format(
            chiaveVoce, {Testo::perMostrare(mac.nomeDaMostrare(trovati)), mac.strada().nomeDaMostrare()})));
    if (trovati.empty()) elenco.addItem(QString::fromStdString(L10n::text(chiaveNessuno)));
    int indice = 0;
    for (std::size_t i = 0; scelto && i < trovati.size(); ++i) {
        if (trovati[i].servizio == scelto->servizio) {
            indice = static_cast<int>(i);
            break;
        }
    }
    elenco.setCurrentIndex(indice);
}

std::optional<MacDaComandare> macScelto(const QComboBox& elenco, const std::vector<MacDaComandare>& trovati) {
    const int indice = elenco.currentIndex();
    if (indice < 0 || indice >= static_cast<int>(trovati.size())) return std::nullopt;
    return trovati[static_cast<std::size_t>(indice)];
}

} // namespace orvanto
