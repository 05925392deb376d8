#include "diagnostics/ui/GDFeedbackFormView.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Rotella.hpp"
#include "foundation/ui/Tinta.hpp"
#include "guide/ui/GDCardView.hpp"
#include "guide/ui/GDFont.hpp"
#include "guide/ui/GDNoteView.hpp"
#include "guide/ui/GDPulsanteInvio.hpp"
#include "guide/ui/GDTesti.hpp"
#include "guide/ui/GDViste.hpp"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <string>

namespace orvanto {
namespace {

constexpr std::array<TipoFeedback, 3> tipiInOrdine{TipoFeedback::idea, TipoFeedback::parere, TipoFeedback::difetto};

QLineEdit* campo(std::string_view chiave) {
    auto* riga = new QLineEdit;
    riga->setPlaceholderText(L(chiave));
    riga->setAccessibleName(L(chiave));
    riga->setFont(Caratteri::sistema(13));
    return riga;
}

} // namespace

GDFeedbackFormView::GDFeedbackFormView(QWidget* parent)
    : QWidget(parent), testo_(new QPlainTextEdit),
      suggerimento_(gdLabel({}, Caratteri::sistema(13), GDColor::tertiaryLabel, false)),
      lungo_(gdLabel({}, GDFont::regular11_5(), GDColor::errorText, true)), nome_(campo("guide.feedback.nome")),
      mail_(campo("guide.feedback.mail")),
      mailStorta_(gdLabel(L("guide.feedback.mail.storta"), GDFont::regular11_5(), GDColor::errorText, true)),
      parte_(gdLabel({}, GDFont::regular11_5(), GDColor::tertiaryLabel, true)),
      invia_(new GDPulsanteInvio(L("guide.feedback.invia"), [this] { avviaInvio(); })), rotella_(new Rotella),
      posto_(new QWidget) {
    auto* fuori = new QVBoxLayout(this);
    fuori->setContentsMargins(0, 0, 0, 0);
    fuori->setSpacing(10);
    auto* card = gdCard(true);
    fuori->addWidget(card);
    postoPila_ = new QVBoxLayout(posto_);
    postoPila_->setContentsMargins(0, 0, 0, 0);
    posto_->hide();
    fuori->addWidget(posto_);

    auto* colonna = new QVBoxLayout(card);
    colonna->setContentsMargins(15, 14, 15, 14);
    colonna->setSpacing(0);

    // One above the other: the kinds' labels are sentences, too long for a row.
    auto* segmenti = new QVBoxLayout;
    segmenti->setSpacing(4);
    auto* gruppo = new QButtonGroup(this);
    for (std::size_t i = 0; i < tipiInOrdine.size(); ++i) {
        auto* segmento = new QPushButton(L(InvioFeedback::chiaveTitolo(tipiInOrdine[i])));
        segmento->setCheckable(true);
        segmento->setChecked(i == 0);
        gruppo->addButton(segmento, static_cast<int>(i));
        segmenti->addWidget(segmento);
        tipi_[i] = segmento;
    }
    connect(gruppo, &QButtonGroup::idClicked, this, [this] { aggiornaInvio(); });
    colonna->addLayout(segmenti);
    colonna->addSpacing(12);

    testo_->setFont(Caratteri::sistema(13));
    testo_->setFixedHeight(120);
    testo_->document()->setDocumentMargin(4);
    suggerimento_->setParent(testo_);
    suggerimento_->move(8, 7);
    suggerimento_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(testo_, &QPlainTextEdit::textChanged, this, [this] { aggiornaInvio(); });
    colonna->addWidget(testo_);
    colonna->addSpacing(6);
    lungo_->hide();
    colonna->addWidget(lungo_);
    colonna->addSpacing(10);
    colonna->addWidget(gdLabel(L("guide.feedback.risposta"), GDFont::regular12(), GDColor::secondaryLabel, true));
    colonna->addSpacing(6);

    auto* campi = new QHBoxLayout;
    campi->setSpacing(10);
    campi->addWidget(nome_, 1);
    campi->addWidget(mail_, 1);
    for (QLineEdit* riga : {nome_, mail_}) connect(riga, &QLineEdit::textChanged, this, [this] { aggiornaInvio(); });
    colonna->addLayout(campi);
    colonna->addSpacing(6);
    mailStorta_->hide();
    colonna->addWidget(mailStorta_);
    colonna->addSpacing(12);

    auto* fondo = new QHBoxLayout;
    fondo->setSpacing(10);
    fondo->addWidget(parte_, 1);
    fondo->addWidget(rotella_);
    invia_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fondo->addWidget(invia_);
    colonna->addLayout(fondo);

    aggiornaInvio();
    if (InvioFeedback::giaInviatoOggi()) mostraStato(InvioFeedback::Esito::troppi, false);
}

InvioFeedback::Modulo GDFeedbackFormView::moduloCorrente() const {
    InvioFeedback::Modulo modulo;
    for (std::size_t i = 0; i < tipi_.size(); ++i)
        if (tipi_[i]->isChecked()) modulo.tipo = tipiInOrdine[i];
    modulo.testo = testo_->toPlainText().toStdString();
    modulo.nome = nome_->text().toStdString();
    modulo.mail = mail_->text().toStdString();
    return modulo;
}

void GDFeedbackFormView::aggiornaInvio() {
    const auto modulo = moduloCorrente();
    const auto problema = modulo.problema();
    const QString suggerimento = L(InvioFeedback::chiaveSuggerimento(modulo.tipo));
    suggerimento_->setText(suggerimento);
    suggerimento_->adjustSize();
    suggerimento_->setVisible(testo_->document()->isEmpty());
    testo_->setAccessibleName(suggerimento);
    parte_->setText(L(modulo.anonimo() ? "guide.feedback.parte.anonimo" : "guide.feedback.parte.firmato"));
    const bool troppoLungo = problema == InvioFeedback::Modulo::Problema::testoLungo;
    if (troppoLungo)
        lungo_->setText(Lf("guide.feedback.lungo", {std::to_string(InvioFeedback::massimoCaratteri),
                                                    std::to_string(modulo.lunghezza())}));
    lungo_->setVisible(troppoLungo);
    mailStorta_->setVisible(problema == InvioFeedback::Modulo::Problema::mailStorta);
    invia_->setEnabled(!problema && !occupato_ && !InvioFeedback::giaInviatoOggi());
    for (QWidget* controllo : {static_cast<QWidget*>(nome_), static_cast<QWidget*>(mail_)})
        controllo->setEnabled(!occupato_);
    for (QPushButton* segmento : tipi_) segmento->setEnabled(!occupato_);
    testo_->setReadOnly(occupato_);
    invia_->setText(L(occupato_ ? "guide.feedback.invio" : "guide.feedback.invia"));
}

void GDFeedbackFormView::mostraStato(std::optional<InvioFeedback::Esito> esito, bool conRisposta) {
    while (QLayoutItem* voce = postoPila_->takeAt(0)) {
        delete voce->widget();
        delete voce;
    }
    if (!esito) {
        posto_->hide();
        return;
    }
    using Esito = InvioFeedback::Esito;
    using Tone = GDNoteView::Tone;
    GDNoteView* nota = nullptr;
    switch (*esito) {
    case Esito::arrivato:
        nota = new GDNoteView(Tone::green, "checkmark.circle", std::nullopt,
                              L(conRisposta ? "guide.feedback.stato.arrivatoRisposta" : "guide.feedback.stato.arrivato"));
        break;
    case Esito::nonPartito:
        nota = new GDNoteView(Tone::amber, "exclamationmark.triangle", std::nullopt, L("guide.feedback.stato.nonPartito"));
        break;
    case Esito::senzaRete:
        nota = new GDNoteView(Tone::amber, "wifi.slash", std::nullopt, L("guide.feedback.stato.senzaRete"));
        break;
    case Esito::troppi:
        nota = new GDNoteView(Tone::gray, "clock", std::nullopt,
                              Lf("guide.feedback.stato.troppi", {std::to_string(InvioFeedback::inviiAlGiorno)}));
        break;
    }
    postoPila_->addWidget(nota);
    posto_->show();
}

void GDFeedbackFormView::avviaInvio() {
    const auto modulo = moduloCorrente();
    if (occupato_ || modulo.problema()) return;
    occupato_ = true;
    rotella_->avvia();
    mostraStato(std::nullopt, false);
    aggiornaInvio();
    const bool conRisposta = !modulo.mailPulita().empty();
    InvioFeedback::invia(modulo, [vista = QPointer(this), conRisposta](InvioFeedback::Esito esito) {
        if (vista) vista->mostraEsito(esito, conRisposta);
    });
}

void GDFeedbackFormView::mostraEsito(InvioFeedback::Esito esito, bool conRisposta) {
    occupato_ = false;
    rotella_->ferma();
    if (esito == InvioFeedback::Esito::arrivato) {
        testo_->clear();
        nome_->clear();
        mail_->clear();
    }
    mostraStato(esito, conRisposta);
    aggiornaInvio();
}

} // namespace orvanto
