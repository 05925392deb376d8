#include "screen/VistaFasciaSchermo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"

#include <algorithm>

namespace orvanto {
namespace {

using Caso = StatoSchermo::Caso;
using Stato = PulsanteRiga::Stato;
using Foto = VistaFasciaSchermo::Foto;

bool stessoCodice(const DispositivoSchermo& a, const DispositivoSchermo& b) {
    return a.codice && b.codice && *a.codice == *b.codice;
}

void perStato(VistaFasciaSchermo& v, const Foto& f) {
    const auto quanti = static_cast<int>(f.elenco.size());
    switch (f.stato.caso) {
    case Caso::inCorso:
        v.pallino = TintaSchermo::avviso;
        v.testo = L10n::format("sc.stato.collego", {Testo::perMostrare(f.stato.nome)});
        return;
    case Caso::inUso:
        v.pallino = TintaSchermo::buona;
        v.testo = f.testoStato;
        return;
    case Caso::spento:
        v.pallino = TintaSchermo::terziaria;
        v.testo = L10n::text("sc.stato.spento");
        return;
    case Caso::senzaRete:
        v.pallino = TintaSchermo::cattiva;
        v.testo = L10n::text("sc.stato.senza.rete");
        return;
    case Caso::inAscolto:
        if (quanti == 0) {
            v.pallino = TintaSchermo::avviso;
            v.testo = L10n::format("sc.stato.cerco", {f.descrizioneCollegamenti});
        } else {
            v.pallino = TintaSchermo::blu;
            v.testo = L10n::format(quanti == 1 ? "sc.stato.trovato.uno" : "sc.stato.trovati",
                                   {quanti, f.descrizioneCollegamenti});
        }
        return;
    }
}

// Later overrides win: a returning device says more than a notice, a
// notice more than a search that cannot run, and that more than a denied
// local network.
void sovrascrivi(VistaFasciaSchermo& v, const Foto& f) {
    if (f.reteLocaleNegata && f.elenco.empty() && f.stato.caso == Caso::inAscolto) {
        v.pallino = TintaSchermo::cattiva;
        v.testo = L10n::text("sc.stato.rete.locale");
    }
    if (f.ricercaFerma && f.stato.caso == Caso::inAscolto) {
        v.pallino = TintaSchermo::cattiva;
        v.testo = L10n::format("sc.stato.ricerca.ferma", {*f.ricercaFerma});
    }
    if (f.avviso && !f.inSessione) {
        v.testo = f.avviso->testo;
        v.tintaTesto = f.avviso->grave ? TintaSchermo::cattiva : TintaSchermo::avviso;
    }
    if (f.ritorno && !f.inSessione) {
        v.pallino = TintaSchermo::avviso;
        v.testo = L10n::format("rolepicker.transfer.state.reconnecting", {Testo::perMostrare(f.ritorno->nome)});
        v.tintaTesto = TintaSchermo::secondaria;
    }
}

Stato statoDi(const DispositivoSchermo& d, const Foto& f) {
    if (f.ritorno && !f.inSessione && stessoCodice(d, *f.ritorno)) return Stato::inCorso;
    const bool suo = f.servizioInUso && *f.servizioInUso == d.servizio;
    switch (f.stato.caso) {
    case Caso::inCorso: return suo ? Stato::inCorso : Stato::occupato;
    case Caso::inUso: return suo ? Stato::inUso : Stato::occupato;
    case Caso::inAscolto: return Stato::libero;
    case Caso::spento:
    case Caso::senzaRete: return Stato::occupato;
    }
    return Stato::occupato;
}

std::string testoVuoto(const Foto& f) {
    switch (f.stato.caso) {
    case Caso::spento: return L10n::text("sc.vuoto.spento");
    case Caso::senzaRete: return L10n::text("sc.vuoto.senza.rete");
    default:
        if (f.ricercaFerma && f.stato.caso == Caso::inAscolto) return L10n::text("sc.vuoto.ricerca.ferma");
        return L10n::text(f.reteLocaleNegata ? "sc.vuoto.rete.locale" : "sc.vuoto.cerco");
    }
}

} // namespace

Foto Foto::di(const MotoreSchermo& motore) {
    Foto f;
    f.stato = motore.stato();
    f.ritorno = motore.dispositivoInRitorno();
    std::vector<DispositivoSchermo> elenco = motore.trovati();
    if (f.ritorno && std::none_of(elenco.begin(), elenco.end(),
                                  [&](const DispositivoSchermo& d) { return stessoCodice(d, *f.ritorno); }))
        elenco.push_back(*f.ritorno);
    f.elenco = motore.ordinati(std::move(elenco));
    f.servizioInUso = motore.servizioInUso();
    f.inSessione = motore.inSessione();
    f.avviso = motore.avviso();
    f.reteLocaleNegata = motore.reteLocaleNegata();
    f.ricercaFerma = motore.ricercaFerma();
    f.ultimoMonitor = motore.ultimoMonitor();
    if (f.stato.caso == Caso::inUso) f.testoStato = motore.testoStato(f.stato.nome, f.stato.estendo);
    f.descrizioneCollegamenti = motore.descrizioneCollegamenti();
    return f;
}

bool VistaFasciaSchermo::Cima::nuovaRispettoA(const Cima& prima) const {
    return (ritorno && ritorno != prima.ritorno) || (ultimo && ultimo != prima.ultimo);
}

VistaFasciaSchermo VistaFasciaSchermo::di(const Foto& f) {
    VistaFasciaSchermo v;
    perStato(v, f);
    sovrascrivi(v, f);
    for (std::size_t i = 0; i < f.elenco.size(); ++i) {
        const DispositivoSchermo& d = f.elenco[i];
        v.righe.push_back({d, d.nomeDistinto(f.elenco), statoDi(d, f), i + 1 == f.elenco.size()});
    }
    if (f.elenco.empty()) v.vuoto = testoVuoto(f);
    v.cima = {f.ritorno ? std::optional(f.ritorno->id()) : std::nullopt, f.ultimoMonitor};
    return v;
}

} // namespace orvanto
