#include "screen/VistaRigaStato.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"

namespace orvanto {

namespace {

void inTestoSemplice(VistaRigaStato& vista, std::string testo) {
    vista.soggetto = std::move(testo);
    vista.soggettoSemplice = true;
    vista.tintaSoggetto = TintaSchermo::secondaria;
}

void perStato(VistaRigaStato& v, const VistaRigaStato::Foto& f) {
    using Caso = StatoSchermo::Caso;
    using P = VistaRigaStato::Punto;
    switch (f.stato.caso) {
    case Caso::inCorso:
        v.indicatore = P{TintaSchermo::avviso, true};
        v.ruolo = Testo::perMostrare(f.stato.nome);
        inTestoSemplice(v, L10n::text("sc.finestra.collego"));
        v.suggerimento = L10n::text(f.cifreInVista ? "sc.finestra.collego.suggerimento" : "sc.finestra.collego.attesa");
        return;
    case Caso::inUso: {
        v.indicatore = P{TintaSchermo::buona, true};
        v.ruolo = L10n::text(f.stato.estendo ? "sc.finestra.estendo.ruolo" : "sc.finestra.schermo.ruolo");
        const std::string nome = Testo::perMostrare(f.stato.nome);
        v.soggetto = f.stradaSessione
                         ? L10n::format("sc.finestra.voce", {nome, f.stradaSessione->nomeDaMostrare()})
                         : nome;
        return;
    }
    case Caso::spento:
        v.ruolo.reset();
        v.soggetto = L10n::text("pc.status.off");
        return;
    case Caso::senzaRete:
        v.indicatore = P{TintaSchermo::cattiva, true};
        v.ruolo = L10n::text("pc.status.nocable.role");
        inTestoSemplice(v, L10n::text(f.lockdown      ? "sc.finestra.senza.cavo.lockdown"
                                       : f.wifiAmmesso ? "pc.status.nocable.detail.wifi"
                                                       : "pc.status.nocable.detail"));
        v.azione = L10n::text("pc.status.nocable.action");
        return;
    case Caso::inAscolto:
        v.ruolo = f.descrizioneCollegamenti;
        if (f.trovati > 0) {
            v.indicatore = P{TintaSchermo::accento, true};
            v.soggetto = f.trovati == 1 ? L10n::text("sc.finestra.trovato.uno")
                                        : L10n::format("sc.finestra.trovati.n", {f.trovati});
            v.suggerimento = L10n::text("sc.finestra.trovati.suggerimento");
        } else if (f.reteLocaleNegata) {
            v.indicatore = P{TintaSchermo::cattiva, true};
            inTestoSemplice(v, L10n::text("sc.stato.rete.locale"));
        } else {
            v.indicatore = VistaRigaStato::Simbolo{"bolt.fill", TintaSchermo::accento};
            inTestoSemplice(v, L10n::text("sc.finestra.cerco"));
        }
        return;
    }
}

} // namespace

VistaRigaStato::Foto VistaRigaStato::Foto::di(const MotoreSchermo& motore, bool lockdown,
                                              std::optional<std::string> richiedente) {
    Foto f;
    f.stato = motore.stato();
    f.trovati = motore.trovati().size();
    f.cifreInVista = motore.cifreInVista();
    f.stradaSessione = motore.stradaSessione();
    f.lockdown = lockdown;
    f.wifiAmmesso = motore.wifiAmmesso();
    f.reteLocaleNegata = motore.reteLocaleNegata();
    f.descrizioneCollegamenti = motore.descrizioneCollegamenti();
    f.avviso = motore.avviso();
    f.inSessione = motore.inSessione();
    f.richiedente = std::move(richiedente);
    return f;
}

VistaRigaStato VistaRigaStato::di(const Foto& f) {
    VistaRigaStato v;
    v.ruolo = std::string();
    perStato(v, f);
    if (f.richiedente) {
        v.indicatore = Punto{TintaSchermo::avviso, true};
        v.ruolo = Testo::perMostrare(*f.richiedente);
        inTestoSemplice(v, L10n::text("sc.finestra.richiesta"));
        v.suggerimento = L10n::text("sc.finestra.collego.suggerimento");
    }
    if (f.avviso && !f.inSessione) {
        v.soggetto = f.avviso->testo;
        v.soggettoSemplice = true;
        v.tintaSoggetto = f.avviso->grave ? TintaSchermo::cattiva : TintaSchermo::avviso;
    }
    return v;
}

} // namespace orvanto
