#include "guide/ui/GDNoteView.hpp"

#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Colori.hpp"
#include "guide/ui/GDFont.hpp"
#include "guide/ui/GDViste.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace orvanto {
namespace {

Colori::Ruolo ruolo(GDNoteView::Tone tono) {
    switch (tono) {
    case GDNoteView::Tone::blue:
        return Colori::blu;
    case GDNoteView::Tone::amber:
        return Colori::arancione;
    case GDNoteView::Tone::green:
        return Colori::verde;
    case GDNoteView::Tone::gray:
        return Colori::etichettaSecondaria;
    }
    return Colori::etichettaSecondaria;
}

} // namespace

GDNoteView::GDNoteView(Tone tono, const std::string& simbolo, const std::optional<QString>& titolo,
                       const QString& testo, QWidget* parent)
    : QFrame(parent), tono_(tono) {
    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(12, 10, 12, 10);
    riga->setSpacing(10);
    riga->addWidget(gdSymbol(simbolo, ruolo(tono), 15), 0, Qt::AlignTop);
    auto* testi = new QVBoxLayout;
    testi->setSpacing(3);
    if (titolo) {
        QFont grassetto = GDFont::regular12();
        grassetto.setWeight(QFont::DemiBold);
        testi->addWidget(gdLabel(*titolo, grassetto, GDColor::label, true));
    }
    testi->addWidget(gdLabel(testo, GDFont::regular12(), GDColor::secondaryLabel, true));
    riga->addLayout(testi, 1);
}

void GDNoteView::paintEvent(QPaintEvent*) {
    QPainter pittore(this);
    pittore.setRenderHint(QPainter::Antialiasing);
    eseguiConAspettoDellaVista(*this, [&](const QPalette& palette) {
        QPainterPath forma;
        forma.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        pittore.fillPath(forma, Colori::colore(ruolo(tono_), palette, 0.10));
        pittore.setPen(QPen(Colori::colore(ruolo(tono_), palette, 0.35), 1));
        pittore.drawPath(forma);
    });
}

} // namespace orvanto
