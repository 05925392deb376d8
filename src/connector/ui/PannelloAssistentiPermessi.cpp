// The permissions section: automatic mode, anonymity, and what assistants
// and outside commands may do without asking.

#include "connector/ui/PannelloAssistenti.hpp"

#include "connector/Assistenti.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/Comandi.hpp"
#include "connector/ui/VistePannello.hpp"
#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvanto {

namespace {

struct IconaAzione {
    std::string_view simbolo;
    const QColor& colore;
};

IconaAzione iconaAzione(AzioneAI azione) {
    using namespace ColoriIcona;
    switch (azione) {
    case AzioneAI::estendi: return {"rectangle.on.rectangle", blu};
    case AzioneAI::ferma: return {"stop.fill", blu};
    case AzioneAI::trasferimentoAcceso:
    case AzioneAI::trasferimentoSpento: return {"arrow.left.arrow.right", verde};
    case AzioneAI::controlloAcceso:
    case AzioneAI::controlloSpento: return {"cursorarrow", viola};
    case AzioneAI::riprendi: return {"arrow.uturn.backward", viola};
    case AzioneAI::stacca: return {"xmark", viola};
    case AzioneAI::manda: return {"doc.on.doc.fill", verde};
    case AzioneAI::comanda: return {"cursorarrow.rays", viola};
    case AzioneAI::duplica:
    case AzioneAI::fermaDuplica: return {"iphone", blu};
    case AzioneAI::preparaChiavetta: return {"externaldrive", blu};
    case AzioneAI::cartellaArrivo: return {"folder.badge.gear", verde};
    case AzioneAI::mostraCartella: return {"folder", verde};
    case AzioneAI::riquadro: return {"arrow.down.right.square", verde};
    case AzioneAI::bordo: return {"arrow.left.and.right", viola};
    case AzioneAI::apriGuida: return {"book", blu};
    case AzioneAI::logAcceso:
    case AzioneAI::logSpento: return {"stethoscope", arancione};
    case AzioneAI::mailAssistenza: return {"envelope", arancione};
    case AzioneAI::diventaMonitor: break;
    }
    return {"questionmark", grigio};
}

// The warning before automatic mode: Return confirms nothing, so that
// switching every confirmation off always takes a click.
// The focused button would take the key first: each button is watched too.
class FoglioSenzaInvio : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

    QPushButton* aggiungi(const std::string& titolo, ButtonRole ruolo) {
        auto* pulsante = addButton(qtesto(titolo), ruolo);
        pulsante->setAutoDefault(false);
        pulsante->installEventFilter(this);
        return pulsante;
    }

protected:
    static bool invio(QEvent* evento) {
        if (evento->type() != QEvent::KeyPress) return false;
        const int tasto = static_cast<QKeyEvent*>(evento)->key();
        return tasto == Qt::Key_Return || tasto == Qt::Key_Enter;
    }
    bool eventFilter(QObject* oggetto, QEvent* evento) override {
        return invio(evento) || QMessageBox::eventFilter(oggetto, evento);
    }
    void keyPressEvent(QKeyEvent* evento) override {
        if (!invio(evento)) QMessageBox::keyPressEvent(evento);
    }
};

// The revoke button keeps its place in the row while it is not offered.
void offri(QPushButton& pulsante, bool visibile, bool attivo) {
    QSizePolicy politica = pulsante.sizePolicy();
    politica.setRetainSizeWhenHidden(true);
    pulsante.setSizePolicy(politica);
    pulsante.setVisible(visibile);
    pulsante.setEnabled(attivo);
}

} // namespace

void PannelloAssistenti::sezionePermessi(QVBoxLayout& pila) {
    spiegazione("connettore.permessi.intro", pila);
    titoloSezione("connettore.scheda.ai", pila);
    interruttoreAuto_->setAccessibleName(qtesto(L10n::text("connettore.ai.auto")));
    interruttoreAnonimi_->setAccessibleName(qtesto(L10n::text("connettore.ai.anonimi.titolo")));
    connect(interruttoreAuto_, &QAbstractButton::clicked, this, [this] { cambiaAutomatico(); });
    connect(interruttoreAnonimi_, &QAbstractButton::clicked, this,
            [this] { Assistenti::condiviso().anonimi(interruttoreAnonimi_->isChecked()); });
    auto* modi = new Riquadro;
    modi->aggiungi(riga(new Icona("bolt.fill", ColoriIcona::arancione), L10n::text("connettore.ai.auto"), statoAuto_,
                        {lucchetti_[3], interruttoreAuto_}));
    modi->aggiungi(riga(new Icona("eye.slash.fill", ColoriIcona::verdeAcqua), L10n::text("connettore.ai.anonimi.titolo"),
                        new TestoACapo(L10n::text("connettore.ai.anonimi.sotto"), Colori::etichettaSecondaria),
                        {interruttoreAnonimi_}));
    pila.addWidget(modi);

    auto* accessorio = new QWidget;
    auto* fila = new QHBoxLayout(accessorio);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(4);
    fila->addWidget(lucchetti_[2]);
    titoloSezione("connettore.permessi.azioni", pila, accessorio);
    azioni_->setAccessibleName(qtesto(L10n::text("connettore.permessi.azioni")));
    pila.addWidget(azioni_);

    revocaTutti_ = pulsante("connettore.ai.permessi.revoca.tutti", true);
    connect(revocaTutti_, &QPushButton::clicked, this, [] {
        auto& azioni = AzioniAssistenti::condiviso();
        if (!azioni.automatico()) azioni.revocaTutte();
    });
    auto* sotto = new QWidget;
    auto* filaSotto = new QHBoxLayout(sotto);
    filaSotto->setContentsMargins(0, 0, 0, 0);
    filaSotto->setSpacing(12);
    filaSotto->addWidget(new TestoACapo(L10n::text("connettore.ai.permessi.spiega"), Colori::etichettaSecondaria), 1,
                         Qt::AlignTop);
    filaSotto->addWidget(revocaTutti_, 0, Qt::AlignTop);
    pila.addWidget(sotto);

    titoloSezione("connettore.permessi.fuori", pila, lucchetti_[1]);
    fuori_->setAccessibleName(qtesto(L10n::text("connettore.permessi.fuori")));
    pila.addWidget(fuori_);
    spiegazione("connettore.permessi.fuori.spiega", pila);

    titoloSezione("connettore.permessi.privacy", pila);
    auto* privacy = new Riquadro;
    privacy->aggiungi(riga(new Icona("lock.fill", ColoriIcona::grigio), L10n::text("connettore.permessi.privacy.titolo"),
                           new TestoACapo(L10n::text("connettore.ai.privacy"), Colori::etichettaSecondaria), {}));
    pila.addWidget(privacy);
}

void PannelloAssistenti::aggiornaPermessi(bool lockdown) {
    auto& azioni = AzioniAssistenti::condiviso();
    const bool automatico = azioni.automatico();
    interruttoreAuto_->setChecked(automatico);
    interruttoreAuto_->setEnabled(Assistenti::condiviso().acceso() && !lockdown);
    statoAuto_->setText(qtesto(L10n::text(lockdown     ? "connettore.ai.auto.lockdown"
                                      : automatico ? "connettore.ai.auto.accesa"
                                                   : "connettore.ai.auto.spenta")));
    interruttoreAnonimi_->setChecked(Assistenti::condiviso().anonimi());

    azioni_->svuota();
    const auto& visibili = AzioneAI::visibili();
    for (std::size_t i = 0; i < visibili.size(); ++i) {
        const AzioneAI azione = visibili[i];
        const auto permesso = azioni.statoPermesso(azione);
        auto* pillola = new Pillola;
        using Stato = AzioniAssistenti::StatoPermesso;
        if (automatico && permesso != Stato::maiChiede && permesso != Stato::ogniVolta)
            pillola->mostra(L10n::text("connettore.ai.permesso.auto"), Colori::arancione);
        else if (permesso == Stato::sempre)
            pillola->mostra(L10n::text("connettore.ai.permesso.sempre"), Colori::verde);
        else if (permesso == Stato::primaVolta)
            pillola->mostra(L10n::text("connettore.ai.permesso.prima"), Colori::etichettaSecondaria);
        else if (permesso == Stato::ogniVolta)
            pillola->mostra(L10n::text("connettore.ai.permesso.ogni"), Colori::blu);
        else
            pillola->mostra(L10n::text("connettore.ai.permesso.mai"), Colori::etichettaSecondaria);
        auto* revoca = pulsante("connettore.pannello.revoca", true);
        revoca->setAccessibleName(revoca->text() + QStringLiteral(": ") + qtesto(azione.titolo()));
        offri(*revoca, permesso == Stato::sempre, permesso == Stato::sempre && !automatico);
        connect(revoca, &QPushButton::clicked, this, [this, i] { revocaAzione(static_cast<int>(i)); });
        const auto icona = iconaAzione(azione);
        azioni_->aggiungi(riga(new Icona(icona.simbolo, icona.colore), azione.titolo(), nullptr, {pillola, revoca}));
    }
    revocaTutti_->setEnabled(!azioni.azioniConsentite().empty() && !automatico);

    fuori_->svuota();
    auto& comandi = Comandi::condiviso();
    for (const auto caso : Comando::elenco) {
        const Comando comando(caso);
        if (!comando.chiedeConsenso()) continue;
        const bool sempre = comandi.sempre(comando);
        auto* pillola = new Pillola;
        pillola->mostra(L10n::text(sempre ? "connettore.ai.permesso.sempre" : "connettore.ai.permesso.prima"),
                        sempre ? Colori::verde : Colori::etichettaSecondaria);
        auto* revoca = pulsante("connettore.pannello.revoca", true);
        revoca->setAccessibleName(revoca->text() + QStringLiteral(": ") + qtesto(comando.titolo()));
        offri(*revoca, sempre, sempre);
        connect(revoca, &QPushButton::clicked, this, [comando] { Comandi::condiviso().impostaSempre(comando, false); });
        fuori_->aggiungi(riga(new Icona("arrow.up.forward.app", ColoriIcona::blu), citazione(comando.titolo()),
                              nullptr, {pillola, revoca}));
    }
}

void PannelloAssistenti::cambiaAutomatico() {
    auto& azioni = AzioniAssistenti::condiviso();
    if (Lockdown::attivo()) {
        interruttoreAuto_->setChecked(false);
        return;
    }
    if (!interruttoreAuto_->isChecked()) {
        azioni.automatico(false);
        return;
    }
    if (azioni.automatico()) return;
    interruttoreAuto_->setChecked(false);
    const QString titolo = qtesto(L10n::text("connettore.ai.auto.avviso.titolo"));
    auto* foglio = new FoglioSenzaInvio(QMessageBox::Warning, titolo, titolo, QMessageBox::NoButton, this);
    foglio->setTextFormat(Qt::PlainText);
    foglio->setInformativeText(qtesto(L10n::text("connettore.ai.auto.avviso.testo")));
    foglio->setAccessibleName(titolo);
    auto* si = foglio->aggiungi(L10n::text("connettore.ai.auto.avviso.si"), QMessageBox::AcceptRole);
    auto* annulla = foglio->aggiungi(L10n::text("connettore.annulla"), QMessageBox::RejectRole);
    foglio->setEscapeButton(annulla);
    foglio->setAttribute(Qt::WA_DeleteOnClose);
    foglio->setWindowModality(Qt::WindowModal);
    connect(foglio, &QMessageBox::finished, this, [foglio, si] {
        if (foglio->clickedButton() == si) AzioniAssistenti::condiviso().automatico(true);
    });
    foglio->open();
}

void PannelloAssistenti::revocaAzione(int indice) {
    auto& azioni = AzioniAssistenti::condiviso();
    const auto& visibili = AzioneAI::visibili();
    if (azioni.automatico() || indice < 0 || static_cast<std::size_t>(indice) >= visibili.size()) return;
    azioni.consentiSempre(visibili[static_cast<std::size_t>(indice)], false);
}

} // namespace orvanto
