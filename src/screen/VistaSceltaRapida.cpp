#include "screen/VistaSceltaRapida.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"

#include <algorithm>

namespace orvanto {
namespace {

bool valida(std::optional<int> riga, std::size_t righe) {
    return riga && *riga >= 0 && static_cast<std::size_t>(*riga) < righe;
}

} // namespace

VistaSceltaRapida::Foto VistaSceltaRapida::Foto::di(const MotoreSchermo& motore) {
    Foto foto;
    foto.stato = motore.stato();
    foto.trovati = motore.trovati();
    foto.avviso = motore.avviso();
    foto.inSessione = motore.inSessione();
    foto.reteLocaleNegata = motore.reteLocaleNegata();
    foto.puoEstendere = motore.puoEstendere();
    if (foto.stato.caso == StatoSchermo::Caso::inUso)
        foto.testoStato = motore.testoStato(foto.stato.nome, foto.stato.estendo);
    foto.descrizioneCollegamenti = motore.descrizioneCollegamenti();
    return foto;
}

VistaSceltaRapida VistaSceltaRapida::per(const Foto& foto) {
    using Caso = StatoSchermo::Caso;
    VistaSceltaRapida vista;
    vista.elenco = !foto.trovati.empty();
    const bool estendibile = !foto.trovati.empty() && foto.puoEstendere;
    switch (foto.stato.caso) {
    case Caso::inCorso:
        vista.stato = L10n::format("sc.stato.collego", {Testo::perMostrare(foto.stato.nome)});
        vista.coloreStato = Colore::arancione;
        break;
    case Caso::inUso:
        vista.stato = foto.testoStato;
        break;
    case Caso::spento:
        vista.stato = L10n::text("sc.stato.spento");
        vista.vuoto = L10n::text("sc.rapida.spenta");
        vista.accendi = true;
        vista.estendiAmmesso = estendibile;
        break;
    case Caso::senzaRete:
        vista.stato = L10n::text("sc.stato.senza.rete");
        vista.vuoto = L10n::text("sc.vuoto.senza.rete");
        vista.estendiAmmesso = estendibile;
        break;
    case Caso::inAscolto:
        if (!foto.trovati.empty()) {
            vista.stato = L10n::format(foto.trovati.size() == 1 ? "sc.stato.trovato.uno" : "sc.stato.trovati",
                                       {foto.trovati.size(), foto.descrizioneCollegamenti});
            vista.estendiAmmesso = estendibile;
        } else {
            vista.stato = L10n::text("sc.finestra.cerco");
            vista.vuoto = L10n::text(foto.reteLocaleNegata ? "sc.vuoto.rete.locale" : "sc.vuoto.cerco");
            vista.rotella = !foto.reteLocaleNegata;
        }
        break;
    }
    if (foto.avviso && !foto.inSessione) {
        vista.stato = foto.avviso->testo;
        vista.coloreStato = foto.avviso->grave ? Colore::rosso : Colore::arancione;
    }
    if (!foto.puoEstendere) vista.suggerimentoEstendi = L10n::text("sc.riga.solo.schermo");
    vista.annulla = L10n::text(foto.stato.caso == Caso::inCorso ? "sc.rapida.annulla.richiesta" : "common.button.cancel");
    vista.chiudi = foto.stato.caso == Caso::inUso && foto.stato.estendo;
    return vista;
}

std::optional<int> SelezioneSceltaRapida::riga(const std::vector<DispositivoSchermo>& trovati,
                                               const std::string& servizio) {
    const auto trovato = std::find_if(trovati.begin(), trovati.end(),
                                      [&](const DispositivoSchermo& d) { return d.servizio == servizio; });
    if (trovato == trovati.end()) return std::nullopt;
    return static_cast<int>(trovato - trovati.begin());
}

std::optional<int> SelezioneSceltaRapida::ultima(const std::vector<DispositivoSchermo>& trovati,
                                                 const std::optional<std::string>& ultimo) {
    if (trovati.empty()) return std::nullopt;
    const auto trovato = std::find_if(trovati.begin(), trovati.end(),
                                      [&](const DispositivoSchermo& d) { return ultimo && d.nome == *ultimo; });
    return trovato == trovati.end() ? 0 : static_cast<int>(trovato - trovati.begin());
}

std::optional<int> SelezioneSceltaRapida::dopoAggiornamento(const std::vector<DispositivoSchermo>& trovati,
                                                            const std::optional<std::string>& servizioPrima,
                                                            const std::optional<std::string>& ultimo) {
    if (servizioPrima)
        if (auto stessa = riga(trovati, *servizioPrima)) return stessa;
    return ultima(trovati, ultimo);
}

bool SelezioneSceltaRapida::estendiDopoAggiornamento(const VistaSceltaRapida& vista, std::optional<int> riga,
                                                     std::size_t righe) {
    return vista.estendiAmmesso && valida(riga, righe);
}

bool SelezioneSceltaRapida::estendiDopoSelezione(const VistaSceltaRapida::Foto& foto, std::optional<int> riga) {
    return valida(riga, foto.trovati.size()) && foto.puoEstendere && foto.stato.caso == StatoSchermo::Caso::inAscolto;
}

} // namespace orvanto
