#include "app/ui/LockdownFascia.hpp"

#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/Tinta.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/ui/Caratteri.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanto::Lockdown {

Fascia::Fascia(QWidget* parent)
    : QWidget(parent), icona_(new QLabel(this)),
      titolo_(new QLabel(QString::fromStdString(L10n::text("lockdown.name")), this)),
      sotto_(new QLabel(this)), interruttore_(new Interruttore(this)) {
    setFixedHeight(52);

    icona_->setFixedWidth(24);
    icona_->setAlignment(Qt::AlignCenter);
    titolo_->setTextFormat(Qt::PlainText);
    titolo_->setFont(Caratteri::sistema(13.5, QFont::DemiBold));
    sotto_->setTextFormat(Qt::PlainText);
    sotto_->setFont(Caratteri::sistema(11.5));
    sotto_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Tinta::testo(sotto_, Colori::etichettaSecondaria);

    // Title over state, one point apart, the pair centred in the banner.
    auto* testi = new QVBoxLayout;
    testi->setContentsMargins(0, 0, 0, 0);
    testi->setSpacing(1);
    testi->addStretch(1);
    testi->addWidget(titolo_);
    testi->addWidget(sotto_);
    testi->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(0);
    layout->addWidget(icona_, 0, Qt::AlignVCenter);
    layout->addSpacing(12);
    layout->addLayout(testi, 1);
    layout->addSpacing(10);
    layout->addWidget(pulsanteInfo(), 0, Qt::AlignVCenter);
    layout->addSpacing(12);
    layout->addWidget(interruttore_, 0, Qt::AlignVCenter);

    interruttore_->setAccessibleName(QString::fromStdString(L10n::text("lockdown.name")));
    QObject::connect(interruttore_, &QAbstractButton::clicked, this, [this] { girato(); });

    mostraStato();
    // A flip made on another thread is drawn on the banner's own; the
    // registration, a member, outlives any handler still running.
    osservatore_ = NotificationCenter::defaultCenter().addObserver(
        std::string(cambiata), [this] { QMetaObject::invokeMethod(this, [this] { mostraStato(); }); });
}

void Fascia::mostraStato() {
    const bool acceso = attivo();
    interruttore_->setChecked(acceso);
    Tinta::simbolo(icona_, Simbolo{acceso ? "lock.fill" : "lock.open", 20, QFont::Normal,
                                   acceso ? Colori::rosso : Colori::etichettaSecondaria,
                                   QString::fromStdString(L10n::text("lockdown.name"))});
    sotto_->setText(
        QString::fromStdString(acceso ? L10n::text("lockdown.row.on") : L10n::text("lockdown.row.off")));
}

void Fascia::girato() {
    imposta(interruttore_->isChecked());
    mostraStato();
}

} // namespace orvanto::Lockdown
