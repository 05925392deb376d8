// The activity section: the shared log, newest first, and its empty button.

#include "connector/ui/PannelloAssistenti.hpp"

#include "connector/Comandi.hpp"
#include "connector/ui/VistePannello.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QDateTime>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvanto {

namespace {

// The log's date pattern is written in letters that Qt reads alike
// for days, months, hours, minutes and seconds.
QString ora(std::chrono::system_clock::time_point quando, const QString& formato) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(quando.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(formato);
}

} // namespace

QWidget* PannelloAssistenti::sezioneRegistro() {
    auto* vista = new QWidget;
    auto* griglia = new QGridLayout(vista);
    griglia->setContentsMargins(24, 20, 24, 24);
    griglia->setHorizontalSpacing(12);
    griglia->setVerticalSpacing(12);
    griglia->addWidget(new TestoACapo(L10n::text("connettore.pannello.registro.spiega"), Colori::etichettaSecondaria),
                       0, 0, Qt::AlignTop);
    auto* svuota = pulsante("connettore.pannello.svuota", true);
    connect(svuota, &QPushButton::clicked, this, [] { Comandi::condiviso().svuotaRegistro(); });
    griglia->addWidget(svuota, 0, 1, Qt::AlignTop);

    registro_ = new QTextEdit;
    registro_->setReadOnly(true);
    registro_->setAcceptRichText(false);
    registro_->setFrameShape(QFrame::NoFrame);
    registro_->setAccessibleName(qtesto(L10n::text("connettore.scheda.registro")));
    registro_->viewport()->setAutoFillBackground(false);
    registro_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    registro_->document()->setDocumentMargin(10);
    auto* scatola = new Riquadro;
    scatola->layout()->setContentsMargins(2, 2, 2, 2);
    scatola->aggiungi(registro_);
    griglia->addWidget(scatola, 1, 0, 1, 2);
    griglia->setRowStretch(1, 1);
    griglia->setColumnStretch(0, 1);
    return vista;
}

void PannelloAssistenti::aggiornaRegistro() {
    auto* documento = registro_->document();
    const QPalette palette = Tinta::ereditata(registro_);
    const int scorrimento = registro_->verticalScrollBar()->value();
    documento->clear();
    QTextCursor cursore(documento);
    const auto& voci = Comandi::condiviso().registro();
    const QFont testo = Caratteri::sistema(11.5);
    if (voci.empty()) {
        QTextCharFormat vuoto;
        vuoto.setFont(testo);
        vuoto.setForeground(Colori::colore(Colori::etichettaSecondaria, palette));
        cursore.insertText(qtesto(L10n::text("connettore.pannello.registro.vuoto")), vuoto);
        return;
    }
    const QFont cifre = Caratteri::cifreFisse(11.5);
    QTextBlockFormat paragrafo;
    // Continuation lines start under the entry's text, not under its time.
    paragrafo.setTextIndent(-QFontMetricsF(cifre).horizontalAdvance(QStringLiteral("00/00 00:00:00  ")));
    paragrafo.setLeftMargin(-paragrafo.textIndent());
    paragrafo.setBottomMargin(3);
    QTextCharFormat tempo;
    tempo.setFont(cifre);
    tempo.setForeground(Colori::colore(Colori::etichettaSecondaria, palette));
    QTextCharFormat riuscita;
    riuscita.setFont(testo);
    riuscita.setForeground(Colori::colore(Colori::etichetta, palette));
    QTextCharFormat fallita = riuscita;
    fallita.setForeground(Colori::colore(Colori::arancione, palette));
    const QString formato = qtesto(L10n::logDateFormat());
    cursore.setBlockFormat(paragrafo);
    for (auto voce = voci.rbegin(); voce != voci.rend(); ++voce) {
        if (voce != voci.rbegin()) cursore.insertBlock(paragrafo);
        cursore.insertText(ora(voce->ora, formato) + QStringLiteral("  "), tempo);
        // insertText only: an outside name stays text, never markup.
        cursore.insertText(qtesto(Testo::perMostrare(voce->descrizione())), voce->ok ? riuscita : fallita);
    }
    registro_->verticalScrollBar()->setValue(scorrimento);
}

} // namespace orvanto
