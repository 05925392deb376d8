#include "diagnostics/ui/GDContattoRow.hpp"

#include "diagnostics/ui/ImmagineQR.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Rotella.hpp"
#include "guide/ui/GDFont.hpp"
#include "guide/ui/GDSeparatore.hpp"
#include "guide/ui/GDTesti.hpp"
#include "guide/ui/GDViste.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace orvanto {

GDContattoRow::GDContattoRow(const std::string& simbolo, const QString& titolo, const QString& testo,
                             const QString& titoloPulsante, bool separatore, std::function<void()> azione,
                             QWidget* parent)
    : QWidget(parent), nota_(new QLabel),
      pulsante_(new QPushButton(titoloPulsante)), rotella_(new Rotella), titoloPulsante_(titoloPulsante) {
    auto* pila = new QVBoxLayout(this);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);
    auto* riga = new QHBoxLayout;
    riga->setContentsMargins(0, 11, 0, 11);
    riga->setSpacing(12);

    auto* sinistra = new QHBoxLayout;
    sinistra->setSpacing(11);
    auto* icona = gdSymbol(simbolo, std::nullopt, 17);
    sinistra->addWidget(icona, 0, Qt::AlignTop);
    auto* testi = new QVBoxLayout;
    testi->setSpacing(2);
    testi->addWidget(gdLabel(titolo, GDFont::regular13(), GDColor::label, true));
    testi->addWidget(gdLabel(testo, GDFont::regular11(), GDColor::tertiaryLabel, true));
    testi->addSpacing(2);
    // Coloured by mostraNota, which switches between a palette role and the warning colour.
    nota_->setFont(GDFont::regular11_5());
    nota_->setTextFormat(Qt::PlainText);
    nota_->setWordWrap(true);
    nota_->hide();
    testi->addWidget(nota_);
    sinistra->addLayout(testi, 1);
    riga->addLayout(sinistra, 1);

    auto* destra = new QHBoxLayout;
    destra->setSpacing(9);
    destra->addWidget(rotella_);
    pulsante_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(pulsante_, &QPushButton::clicked, this, [azione = std::move(azione)] {
        if (azione) azione();
    });
    destra->addWidget(pulsante_);
    riga->addLayout(destra);
    pila->addLayout(riga);
    if (separatore) pila->addWidget(new GDSeparatore);
}

void GDContattoRow::mostraOccupato(bool occupato) {
    if (occupato) {
        rotella_->avvia();
        pulsante_->setText(L("guide.feedback.fondatore.apro"));
        pulsante_->setEnabled(false);
        return;
    }
    rotella_->ferma();
    pulsante_->setText(titoloPulsante_);
    pulsante_->setEnabled(!ferma_);
}

void GDContattoRow::mostraNota(const std::optional<QString>& testo, bool errore) {
    nota_->setText(testo.value_or(QString()));
    QPalette palette = nota_->palette();
    palette.setColor(QPalette::WindowText,
                     GDColor::colore(errore ? GDColor::warningText : GDColor::secondaryLabel, *this));
    nota_->setPalette(palette);
    nota_->setVisible(testo.has_value());
}

void GDContattoRow::blocca() {
    ferma_ = true;
    pulsante_->setEnabled(false);
}

void GDContattoRow::mostraQR(const std::string& indirizzo) {
    indirizzoQR_ = indirizzo;
    if (tendinaQR_) tendinaQR_->close();
    auto* tendina = new GDTendinaQR(indirizzo, this);
    tendina->setAttribute(Qt::WA_DeleteOnClose);
    tendina->move(pulsante_->mapToGlobal(QPoint(pulsante_->width() - tendina->width(), pulsante_->height())));
    tendina->show();
    tendinaQR_ = tendina;
}

GDTendinaQR::GDTendinaQR(const std::string& indirizzo, QWidget* parent)
    : QWidget(parent, Qt::Popup), qr_(new QLabel) {
    const QString spiegazione = L("guide.feedback.fondatore.qr");
    const auto immagine = InvioFeedback::immagineQR(indirizzo, 200);
    const int lato = immagine ? static_cast<int>(std::lround(immagine->deviceIndependentSize().width())) : 200;
    if (immagine) qr_->setPixmap(QPixmap::fromImage(*immagine));
    qr_->setFixedSize(lato, lato);
    qr_->setAccessibleName(spiegazione);
    auto* pila = new QVBoxLayout(this);
    pila->setContentsMargins(16, 16, 16, 15);
    pila->setSpacing(10);
    pila->addWidget(qr_, 0, Qt::AlignHCenter);
    auto* testo = gdLabel(spiegazione, Caratteri::sistema(11.5), GDColor::secondaryLabel, true);
    testo->setAlignment(Qt::AlignHCenter);
    pila->addWidget(testo);
    setAccessibleName(spiegazione);
    setFixedSize(std::max(lato + 32, 232), 260);
}

} // namespace orvanto
