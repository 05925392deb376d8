#include "screen/VistaAttesa.hpp"

#include "foundation/L10n.hpp"

#include <algorithm>

namespace orvanto {

VistaAttesa VistaAttesa::di(bool restaSveglio, DurataAttesa durata, ModoAttesa modo) {
    const StatoAttesa s = StatoAttesa::deriva(restaSveglio, durata, modo);
    const auto tinta = [](bool attiva) { return attiva ? TintaSchermo::primaria : TintaSchermo::terziaria; };
    const auto& modi = ModoAttesa::allCases();
    const auto posto = std::find(modi.begin(), modi.end(), s.modoMostrato);
    VistaAttesa v;
    v.durataAttiva = s.durataAttiva;
    v.oreMostrate = s.durataMostrata.rawValue();
    v.tintaDurata = tinta(s.durataAttiva);
    v.modoAttivo = s.modoAttivo;
    v.segmento = posto == modi.end() ? 0 : static_cast<std::size_t>(posto - modi.begin());
    v.tintaModo = tinta(s.modoAttivo);
    v.nota = L10n::text(StatoAttesa::chiaveTesto(s.nota));
    return v;
}

VistaAttesa VistaAttesa::salvata(bool restaSveglio) {
    return di(restaSveglio, DurataAttesa::salvata(), ModoAttesa::salvato());
}

} // namespace orvanto
