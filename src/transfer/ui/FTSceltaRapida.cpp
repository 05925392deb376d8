#include "transfer/ui/FTSceltaRapida.hpp"

#include "connector/AzioniAssistenti.hpp"
#include "control/ui/PCLabel.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/Rotella.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/ui/SCTabellaScelta.hpp"
#include "transfer/ui/ControlliRiquadro.hpp"
#include "transfer/ui/FTCellaScelta.hpp"
#include "transfer/ui/FTTransferWindowController.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cstdint>

namespace orvanto {
namespace {

std::unique_ptr<FTSceltaRapida>& aperta() {
    static std::unique_ptr<FTSceltaRapida> picker;
    return picker;
}

std::string minuscolo(std::string testo) {
    std::transform(testo.begin(), testo.end(), testo.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return testo;
}

// The kind of device, as the detail line names it: a peer that is no phone
// or tablet is a computer to the user.
std::string genere(const MacTrovato& mac) {
    if (mac.dispositivo == "iphone") return "iPhone";
    if (mac.dispositivo == "ipad") return "iPad";
    return "Computer";
}

} // namespace

FonteSceltaFile& FTSceltaRapida::fonte() {
    // Made only when first needed: the default one starts the shared engine.
    // Never destroyed: a picker still open as the process ends reaches it.
    static auto* const data = new std::optional<FonteSceltaFile>;
    if (!*data) *data = FonteSceltaFile::predefinita();
    return **data;
}

FTSceltaRapida* FTSceltaRapida::attuale() {
    return aperta().get();
}

std::string FTSceltaRapida::simbolo(const MacTrovato& mac) {
    if (mac.dispositivo == "ipad") return "ipad.landscape";
    if (mac.dispositivo == "iphone") return "iphone";
    // Peers announce their model's name ("iMac", "Mac mini", ...) in theirs.
    const std::string nome = minuscolo(mac.nome);
    const std::pair<const char*, const char*> modelli[] = {
        {"imac", "desktopcomputer"}, {"mac mini", "macmini"},    {"macmini", "macmini"},
        {"studio", "macstudio"},     {"mac pro", "macpro.gen3"},
    };
    for (const auto& [parola, nomeSimbolo] : modelli)
        if (nome.find(parola) != std::string::npos) return nomeSimbolo;
    return "laptopcomputer";
}

PannelloScelta::Azioni FTSceltaRapida::azioni() {
    QPointer<FTSceltaRapida> debole(this);
    const auto chiudi = [debole] {
        if (debole) debole->chiudi();
    };
    PannelloScelta::Azioni a;
    a.conferma = [debole] {
        if (debole) debole->premutoSeleziona();
    };
    a.annulla = chiudi;
    a.chiudi = chiudi;
    a.accendi = [debole] {
        if (debole) debole->premutoAccendi();
    };
    a.impostazioni = [debole] {
        if (debole) debole->premutoImpostazioni();
    };
    a.selezione = [debole] {
        if (debole) debole->aggiornaSeleziona();
    };
    return a;
}

FTSceltaRapida::FTSceltaRapida()
    : chiaveOsservatore_("scelta-rapida-file-" +
                         std::to_string(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)))),
      parti_(std::make_unique<PannelloScelta>(
          larghezzaMinima, 360,
          PannelloScelta::Testi{testoVisteFT("ft.rapida.titolo"), "square.and.arrow.down",
                                testoVisteFT("sc.rapida.accendi"), testoVisteFT("common.button.cancel"),
                                testoVisteFT("ft.rapida.seleziona"),
                                testoVisteFT("rolepicker.transfer.settings")},
          azioni())),
      controlliRiquadro_(new ControlliRiquadro(Caratteri::sistema(11.5), 8)),
      riquadroInfo_(new PulsanteInfo("ft.corner.info.title", "ft.corner.info.body", "macwindow")) {
    costruisci();
    fonte().osserva(chiaveOsservatore_, [debole = QPointer(this)] {
        if (debole) debole->aggiorna();
    });
    osservatoreRiquadro_ = NotificationCenter::defaultCenter().addObserver(
        std::string(AzioniAssistenti::impostazioniCambiateDaUnAssistente), MainQueue::shared(),
        [debole = QPointer(this)](const void* mittente) {
            if (debole && mittente != static_cast<const void*>(debole.data())) debole->aggiornaRiquadro();
        });
    aggiorna();
}

FTSceltaRapida::~FTSceltaRapida() {
    lascia();
    if (aperta().get() == this) (void)aperta().release();
}

void FTSceltaRapida::costruisci() {
    // The send widget's settings, between the list and the buttons.
    auto* separatore = new QFrame;
    separatore->setFrameShape(QFrame::HLine);
    separatore->setFrameShadow(QFrame::Plain);
    Tinta::testo(separatore, Colori::separatore);
    auto* rigaSeparatore = new QHBoxLayout;
    rigaSeparatore->setContentsMargins(18, 0, 18, 0);
    rigaSeparatore->addWidget(separatore);

    controlliRiquadro_->suCambio = [this] { cambiaRiquadro(); };
    auto* rigaRiquadro = new QHBoxLayout;
    rigaRiquadro->setContentsMargins(18, 0, 18, 0);
    rigaRiquadro->setSpacing(6);
    rigaRiquadro->addWidget(controlliRiquadro_, 0, Qt::AlignVCenter);
    rigaRiquadro->addWidget(riquadroInfo_, 0, Qt::AlignVCenter);
    rigaRiquadro->addStretch(1);

    QVBoxLayout& sopra = *parti_->sopraPulsanti();
    sopra.addSpacing(8);
    sopra.addLayout(rigaSeparatore);
    sopra.addSpacing(10);
    sopra.addLayout(rigaRiquadro);
    // 14 in all above the buttons.
    sopra.addSpacing(4);
    aggiornaRiquadro();
}

void FTSceltaRapida::mostra() {
    if (FTSceltaRapida* picker = attuale()) {
        picker->parti_->davanti();
        return;
    }
    aperta().reset(new FTSceltaRapida);
    PannelloScelta& parti = *aperta()->parti_;
    parti.apri(std::max(parti.pannello()->sizeHint().width(), larghezzaMinima));
}

void FTSceltaRapida::lascia() {
    fonte().smetti(chiaveOsservatore_);
    osservatoreRiquadro_ = {};
}

void FTSceltaRapida::chiudi() {
    lascia();
    pannello()->hide();
    // This may run inside one of the panel's own handlers: it goes once they return.
    if (aperta().get() == this) aperta().release()->deleteLater();
}

std::optional<int> FTSceltaRapida::rigaScelta() const {
    return parti_->rigaScelta(trovati_.size());
}

std::optional<MacTrovato> FTSceltaRapida::selezionato() const {
    const auto riga = rigaScelta();
    if (!riga) return std::nullopt;
    return trovati_[static_cast<std::size_t>(*riga)];
}

void FTSceltaRapida::selezionaAttuale() {
    int riga = 0;
    for (std::size_t i = 0; i < trovati_.size(); ++i)
        if (attuale_ && trovati_[i].servizio == *attuale_) riga = static_cast<int>(i);
    parti_->selezionaRiga(riga);
}

void FTSceltaRapida::riempi() {
    parti_->modello()->clear();
    parti_->modello()->setColumnCount(1);
    for (const auto& mac : trovati_) {
        const bool omonimo = std::count_if(trovati_.begin(), trovati_.end(), [&](const MacTrovato& altro) {
                                 return altro.nome == mac.nome;
                             }) > 1;
        auto* voce = new QStandardItem(daFuori(omonimo ? mac.servizio : mac.nome));
        // The bus reads the list's rows, not the cells drawn over them: the
        // current target's row says what its check mark shows.
        const bool attuale = attuale_ && *attuale_ == mac.servizio;
        voce->setData(attuale ? voce->text() + QStringLiteral(", ") + testoVisteFT("ft.rapida.attuale")
                              : voce->text(),
                      Qt::AccessibleTextRole);
        voce->setEditable(false);
        parti_->modello()->appendRow(voce);
    }
    for (std::size_t i = 0; i < trovati_.size(); ++i) {
        const MacTrovato& mac = trovati_[i];
        std::string nomeSimbolo = simbolo(mac);
        if (SCCellaScelta::simboloTinto(nomeSimbolo, Qt::black, *tabella()).isNull()) nomeSimbolo = "display";
        const QString dettaglio = QString::fromStdString(genere(mac) + " · " + mac.tipo().nomeDaMostrare());
        const int riga = static_cast<int>(i);
        tabella()->setIndexWidget(parti_->modello()->index(riga, 0),
                                  new FTCellaScelta(nomeSimbolo, parti_->modello()->item(riga)->text(),
                                                    dettaglio, attuale_ && *attuale_ == mac.servizio));
    }
}

void FTSceltaRapida::aggiorna() {
    const FonteSceltaFile& f = fonte();
    const auto prima = selezionato();
    const bool acceso = f.acceso();
    const bool sospeso = f.sospeso();
    trovati_ = acceso && !sospeso ? f.dispositivi() : std::vector<MacTrovato>{};
    attuale_ = f.scelto();
    {
        // The refresh's own selection is not the user's.
        const QSignalBlocker silenzio(tabella()->selectionModel());
        riempi();
        const auto ancora =
            prima ? std::find_if(trovati_.begin(), trovati_.end(),
                                 [&](const MacTrovato& m) { return m.servizio == prima->servizio; })
                  : trovati_.end();
        if (ancora != trovati_.end()) {
            parti_->selezionaRiga(static_cast<int>(ancora - trovati_.begin()), false);
        } else if (!trovati_.empty()) {
            selezionaAttuale();
        }
    }
    tabella()->viewport()->update();

    const bool elenco = !trovati_.empty();
    tabella()->setVisible(elenco);
    parti_->contenitoreVuoto()->setVisible(!elenco);
    accendi()->hide();
    rotella()->ferma();
    Tinta::testo(stato(), Colori::etichettaSecondaria);
    bool scelta = false;
    if (sospeso) {
        stato()->setText(testoVisteFT("ft.status.paused.title"));
        vuoto()->setText(testoVisteFT("ft.status.paused.detail"));
    } else if (elenco && f.modificabile()) {
        const int quanti = static_cast<int>(trovati_.size());
        stato()->setText(testoVisteFT(quanti == 1 ? "ft.rapida.trovato" : "ft.rapida.trovati", {quanti}));
        scelta = rigaScelta().has_value();
    } else if (elenco) {
        stato()->setText(testoVisteFT("ft.rapida.invio"));
        Tinta::testo(stato(), Colori::arancione);
    } else if (acceso) {
        stato()->setText(testoVisteFT("ft.target.none"));
        vuoto()->setText(testoVisteFT("ft.status.waiting.subject"));
        rotella()->avvia();
    } else {
        stato()->setText(testoVisteFT("ft.status.off"));
        vuoto()->setText(testoVisteFT("ft.rapida.spento"));
        accendi()->show();
    }
    seleziona()->setEnabled(scelta);
    aggiornaRiquadro();
}

void FTSceltaRapida::aggiornaSeleziona() {
    seleziona()->setEnabled(rigaScelta().has_value() && fonte().modificabile());
}

void FTSceltaRapida::aggiornaRiquadro() {
    controlliRiquadro_->carica();
    const FonteSceltaFile& f = fonte();
    controlliRiquadro_->regola(f.acceso() && !f.sospeso());
}

void FTSceltaRapida::cambiaRiquadro() {
    controlliRiquadro_->salva();
    aggiornaRiquadro();
    fonte().applicaRiquadro();
    NotificationCenter::defaultCenter().post(AzioniAssistenti::impostazioniCambiateDaUnAssistente,
                                             static_cast<const void*>(this));
}

void FTSceltaRapida::premutoSeleziona() {
    const auto mac = selezionato();
    if (!seleziona()->isEnabled() || !mac) return;
    fonte().scegli(mac->servizio);
    chiudi();
}

void FTSceltaRapida::premutoAccendi() {
    fonte().accendi();
}

void FTSceltaRapida::premutoImpostazioni() {
    chiudi();
    FTTransferWindowController::mostra();
}

} // namespace orvanto
