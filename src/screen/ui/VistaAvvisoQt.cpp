#include "screen/ui/VistaAvvisoQt.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "screen/ui/PannelliSchermoBlocchi.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace orvanto {

namespace {

constexpr int larghezzaAvviso = 460;

QString q(const std::string& testo) { return QString::fromStdString(testo); }

} // namespace

VistaAvvisoQt::VistaAvvisoQt() : finestra_(PannelliSchermo::pannello(larghezzaAvviso, 170)) {}

VistaAvvisoQt::~VistaAvvisoQt() {
    // The notice may go from inside one of its own buttons' handlers.
    // After the application object, at the process's end, there is nothing left to close.
    if (!finestra_ || !QCoreApplication::instance()) return;
    finestra_->hide();
    finestra_->deleteLater();
}

void VistaAvvisoQt::costruisci(const Contenuto& c) {
    finestra_->setWindowTitle(q(c.titolo));
    finestra_->setAccessibleName(q(c.titolo));
    auto* fila = new QHBoxLayout(finestra_);
    fila->setContentsMargins(20, 20, 20, 18);
    fila->setSpacing(14);
    auto* colonnaIcona = new QVBoxLayout;
    colonnaIcona->setContentsMargins(0, 2, 0, 0);
    colonnaIcona->addWidget(PannelliSchermo::iconaApp(44, finestra_));
    colonnaIcona->addStretch();
    fila->addLayout(colonnaIcona);
    auto* colonna = new QVBoxLayout;
    colonna->setSpacing(6);
    colonna->addWidget(PannelliSchermo::etichetta(q(c.titolo), Caratteri::sistema(14, QFont::DemiBold),
                                                  Colori::etichetta, false, false, 340, finestra_));
    colonna->addWidget(PannelliSchermo::etichetta(q(c.corpo), Caratteri::sistema(12), Colori::etichetta, false,
                                                  false, 340, finestra_));
    sottotitolo_ = PannelliSchermo::etichetta({}, Caratteri::sistema(12), Colori::etichettaSecondaria, true, false, 0,
                                              finestra_);
    colonna->addWidget(sottotitolo_);
    colonna->addSpacing(2);
    barra_ = new QProgressBar(finestra_);
    barra_->setTextVisible(false);
    barra_->setFixedHeight(6);
    barra_->setAccessibleName(q(c.titolo));
    colonna->addWidget(barra_);
    colonna->addSpacing(8);
    auto* comandi = new QHBoxLayout;
    comandi->setSpacing(8);
    comandi->addStretch();
    annulla_ = new QPushButton(q(L10n::text("common.button.cancel")), finestra_);
    auto* chiudi = new QPushButton(q(L10n::text("sc.conn.corso.chiudi")), finestra_);
    for (auto [bottone, azione] : {std::pair{annulla_, c.suAnnulla}, std::pair{chiudi, c.suChiudi}}) {
        bottone->setAccessibleName(bottone->text());
        QObject::connect(bottone, &QPushButton::clicked, bottone, [azione = azione] {
            if (azione) azione();
        });
        comandi->addWidget(bottone);
    }
    colonna->addLayout(comandi);
    fila->addLayout(colonna, 1);
    for (auto tasto : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* invio = new QShortcut(QKeySequence(tasto), finestra_);
        QObject::connect(invio, &QShortcut::activated, annulla_, &QPushButton::click);
    }
}

void VistaAvvisoQt::aggiorna(const std::string& sottotitolo, double valore, int totale) {
    if (!sottotitolo_) return;
    sottotitolo_->setText(q(sottotitolo));
    sottotitolo_->setAccessibleName(q(sottotitolo));
    // Tenths, so that the bar runs down with every tick.
    barra_->setRange(0, totale * 10);
    barra_->setValue(static_cast<int>(std::lround(valore * 10)));
}

void VistaAvvisoQt::mostra() {
    const int altezza = finestra_->layout() ? finestra_->layout()->heightForWidth(larghezzaAvviso) : 0;
    if (altezza > 0) finestra_->resize(larghezzaAvviso, altezza);
    if (const QScreen* schermo = QGuiApplication::primaryScreen()) {
        const QRect v = schermo->availableGeometry();
        finestra_->move(v.x() + v.width() / 2 - finestra_->width() / 2, v.y() + 16);
    }
    finestra_->show();
    finestra_->raise();
    finestra_->activateWindow();
    if (annulla_) annulla_->setFocus(Qt::ActiveWindowFocusReason);
}

void VistaAvvisoQt::nascondi() { finestra_->hide(); }

bool VistaAvvisoQt::visibile() const { return finestra_->isVisible(); }

} // namespace orvanto
