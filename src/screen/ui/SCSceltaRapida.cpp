#include "screen/ui/SCSceltaRapida.hpp"

#include "control/ui/PCLabel.hpp"

#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "foundation/ui/Rotella.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/defaults/Defaults.hpp"
#include "screen/AspettoDispositivo.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/VistaSceltaRapida.hpp"
#include "screen/ui/ImpostazioniSchermo.hpp"
#include "screen/ui/PannelloScelta.hpp"
#include "screen/ui/SCCellaScelta.hpp"
#include "screen/ui/SCRigaDispositivo.hpp"
#include "screen/ui/SCTabellaScelta.hpp"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>

#include <cstdint>

namespace orvanto {
namespace {

constexpr int larghezzaScelta = 400;

QString testoScelta(std::string_view chiave) { return QString::fromStdString(L10n::text(chiave)); }

std::unique_ptr<SCSceltaRapida>& aperta() {
    static std::unique_ptr<SCSceltaRapida> picker;
    return picker;
}

Colori::Ruolo ruolo(VistaSceltaRapida::Colore colore) {
    switch (colore) {
    case VistaSceltaRapida::Colore::arancione:
        return Colori::arancione;
    case VistaSceltaRapida::Colore::rosso:
        return Colori::rosso;
    case VistaSceltaRapida::Colore::secondario:
        break;
    }
    return Colori::etichettaSecondaria;
}

} // namespace

std::function<void(const DispositivoSchermo&)> SCSceltaRapida::suScelta = [](const DispositivoSchermo& dispositivo) {
    dipendenze().motore->estendi(dispositivo, true);
};

SCSceltaRapida::Dipendenze SCSceltaRapida::Dipendenze::vere() {
    Dipendenze d;
    d.motore = &MotoreSchermo::condiviso();
    d.deposito = &Defaults::standard();
    d.apriImpostazioni = ImpostazioniSchermo::apri;
    return d;
}

std::optional<SCSceltaRapida::Dipendenze>& SCSceltaRapida::scelte() {
    static std::optional<Dipendenze> date;
    return date;
}

SCSceltaRapida::Dipendenze& SCSceltaRapida::dipendenze() {
    // The application's own are made only when first needed: they start the engine.
    if (!scelte()) scelte() = Dipendenze::vere();
    return *scelte();
}

void SCSceltaRapida::usa(Dipendenze nuove) { scelte() = std::move(nuove); }

SCSceltaRapida* SCSceltaRapida::attuale() { return aperta().get(); }

PannelloScelta::Azioni SCSceltaRapida::azioni() {
    QPointer<SCSceltaRapida> debole(this);
    PannelloScelta::Azioni a;
    a.conferma = [debole] {
        if (debole) debole->estendiScelto();
    };
    a.annulla = [debole] {
        if (debole) debole->premutoAnnulla();
    };
    a.chiudi = [debole] {
        if (debole) debole->chiudi();
    };
    a.accendi = [debole] {
        if (debole) debole->premutoAccendi();
    };
    a.impostazioni = [debole] {
        if (debole) debole->premutoImpostazioni();
    };
    a.selezione = [debole] {
        if (debole) debole->aggiornaPulsante();
    };
    return a;
}

SCSceltaRapida::SCSceltaRapida(Dipendenze dipendenze)
    : d_(std::move(dipendenze)),
      chiaveOsservatore_("scelta-rapida-" + std::to_string(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)))),
      parti_(std::make_unique<PannelloScelta>(
          larghezzaScelta, 320,
          PannelloScelta::Testi{testoScelta("sc.rapida.titolo"), "rectangle.on.rectangle",
                                testoScelta("sc.rapida.accendi"), testoScelta("common.button.cancel"),
                                testoScelta("sc.riga.estendi"), testoScelta("sc.fascia.impostazioni")},
          azioni())) {
    QPointer<SCSceltaRapida> debole(this);
    d_.motore->suCambiamento[chiaveOsservatore_] = [debole] {
        if (debole) debole->aggiorna();
    };
    aggiorna();
    selezionaUltimo();
}

SCSceltaRapida::~SCSceltaRapida() { d_.motore->suCambiamento.erase(chiaveOsservatore_); }

SCSceltaRapida& SCSceltaRapida::apri() {
    if (auto* picker = attuale()) {
        mostraDavanti(*picker->pannello());
        return *picker;
    }
    aperta().reset(new SCSceltaRapida(dipendenze()));
    SCSceltaRapida& picker = *aperta();
    picker.parti_->apri(larghezzaScelta);
    return picker;
}

void SCSceltaRapida::mostra() { apri(); }

void SCSceltaRapida::scegli(const DispositivoSchermo& dispositivo) {
    SCSceltaRapida& picker = apri();
    picker.seleziona(dispositivo.servizio);
    picker.d_.deposito->set(chiaveUltimo, dispositivo.nome);
    if (suScelta) suScelta(dispositivo);
}

std::optional<DispositivoSchermo> SCSceltaRapida::selezionato() {
    const SCSceltaRapida* picker = attuale();
    if (!picker) return std::nullopt;
    const auto riga = picker->rigaScelta();
    if (!riga) return std::nullopt;
    return picker->trovati_[static_cast<std::size_t>(*riga)];
}

void SCSceltaRapida::chiudiAperta() {
    if (auto* picker = attuale()) picker->chiudi();
}

void SCSceltaRapida::chiudi() {
    d_.motore->suCambiamento.erase(chiaveOsservatore_);
    parti_->pannello()->hide();
    // This may run inside one of the panel's own handlers: it goes once they return.
    if (aperta().get() == this) aperta().release()->deleteLater();
}

std::optional<int> SCSceltaRapida::rigaScelta() const { return parti_->rigaScelta(trovati_.size()); }

void SCSceltaRapida::selezionaRiga(int riga) { parti_->selezionaRiga(riga); }

void SCSceltaRapida::seleziona(const std::string& servizio) {
    if (const auto riga = SelezioneSceltaRapida::riga(trovati_, servizio)) selezionaRiga(*riga);
}

void SCSceltaRapida::selezionaUltimo() {
    if (const auto riga = SelezioneSceltaRapida::ultima(trovati_, d_.deposito->string(chiaveUltimo)))
        selezionaRiga(*riga);
}

void SCSceltaRapida::riempi() {
    parti_->modello()->clear();
    parti_->modello()->setColumnCount(1);
    for (const auto& dispositivo : trovati_) {
        const QString nome = QString::fromStdString(Testo::perMostrare(dispositivo.nomeDistinto(trovati_)));
        auto* voce = new QStandardItem(nome);
        voce->setData(nome, Qt::AccessibleTextRole);
        voce->setEditable(false);
        parti_->modello()->appendRow(voce);
    }
    for (std::size_t i = 0; i < trovati_.size(); ++i) {
        const auto& dispositivo = trovati_[i];
        std::string simbolo = SCRigaDispositivo::simbolo(dispositivo);
        if (SCCellaScelta::simboloTinto(simbolo, Qt::black, *parti_->tabella()).isNull()) simbolo = "display";
        const QString dettaglio = QString::fromStdString(
            Testo::perMostrare(AspettoDispositivo::dettaglio(dispositivo, dispositivo.tipoCollegamento())));
        parti_->tabella()->setIndexWidget(
            parti_->modello()->index(static_cast<int>(i), 0),
            new SCCellaScelta(simbolo, parti_->modello()->item(static_cast<int>(i))->text(), dettaglio));
    }
}

void SCSceltaRapida::aggiorna() {
    const auto prima = rigaScelta();
    const std::optional<std::string> servizioPrima =
        prima ? std::optional(trovati_[static_cast<std::size_t>(*prima)].servizio) : std::nullopt;
    const VistaSceltaRapida::Foto foto = VistaSceltaRapida::Foto::di(*d_.motore);
    trovati_ = foto.trovati;
    {
        // The refresh's own selection is not the user's: Extend is decided below.
        const QSignalBlocker silenzio(parti_->tabella()->selectionModel());
        riempi();
        if (const auto riga =
                SelezioneSceltaRapida::dopoAggiornamento(trovati_, servizioPrima, d_.deposito->string(chiaveUltimo)))
            selezionaRiga(*riga);
    }
    parti_->tabella()->viewport()->update();

    const VistaSceltaRapida vista = VistaSceltaRapida::per(foto);
    parti_->tabella()->setVisible(vista.elenco);
    parti_->contenitoreVuoto()->setVisible(!vista.elenco);
    parti_->stato()->setText(QString::fromStdString(vista.stato));
    Tinta::testo(parti_->stato(), ruolo(vista.coloreStato));
    if (vista.vuoto) parti_->vuoto()->setText(QString::fromStdString(*vista.vuoto));
    parti_->accendi()->setVisible(vista.accendi);
    if (vista.rotella) {
        parti_->rotella()->avvia();
    } else {
        parti_->rotella()->ferma();
    }
    parti_->conferma()->setEnabled(
        SelezioneSceltaRapida::estendiDopoAggiornamento(vista, rigaScelta(), trovati_.size()));
    parti_->conferma()->setToolTip(vista.suggerimentoEstendi ? QString::fromStdString(*vista.suggerimentoEstendi)
                                                            : QString());
    parti_->annulla()->setText(QString::fromStdString(vista.annulla));
    parti_->annulla()->setAccessibleName(parti_->annulla()->text());
    if (vista.chiudi) chiudi();
}

void SCSceltaRapida::aggiornaPulsante() {
    parti_->conferma()->setEnabled(
        SelezioneSceltaRapida::estendiDopoSelezione(VistaSceltaRapida::Foto::di(*d_.motore), rigaScelta()));
}

void SCSceltaRapida::estendiScelto() {
    const auto riga = rigaScelta();
    if (!parti_->conferma()->isEnabled() || !riga) return;
    const DispositivoSchermo scelto = trovati_[static_cast<std::size_t>(*riga)];
    d_.deposito->set(chiaveUltimo, scelto.nome);
    if (suScelta) suScelta(scelto);
}

void SCSceltaRapida::premutoAnnulla() {
    if (d_.motore->stato().caso == StatoSchermo::Caso::inCorso) {
        d_.motore->annulla();
        return;
    }
    chiudi();
}

void SCSceltaRapida::premutoAccendi() { d_.motore->accendi(); }

void SCSceltaRapida::premutoImpostazioni() {
    auto apriImpostazioni = d_.apriImpostazioni;
    chiudi();
    if (apriImpostazioni) apriImpostazioni();
}

} // namespace orvanto
