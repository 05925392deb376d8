#include "foundation/ui/LockdownTendina.hpp"

#include "foundation/ui/Tinta.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanto::Lockdown {

Tendina::Tendina(std::string chiaveTitolo, std::string chiaveCorpo, std::string simbolo, Colori::Ruolo tinta)
    : chiaveTitolo_(std::move(chiaveTitolo)), chiaveCorpo_(std::move(chiaveCorpo)),
      simbolo_(std::move(simbolo)), tinta_(tinta) {
    setFixedWidth(300);
    setMinimumHeight(120);

    auto* icona = new QLabel(this);
    icona->setObjectName(QStringLiteral("icona"));
    Tinta::simbolo(icona, Simbolo{simbolo_, 14, QFont::DemiBold, tinta_, {}});

    auto* titolo = new QLabel(QString::fromStdString(L10n::text(chiaveTitolo_)), this);
    titolo->setObjectName(QStringLiteral("titolo"));
    titolo->setTextFormat(Qt::PlainText);
    titolo->setFont(Caratteri::sistema(12.5, QFont::DemiBold));

    auto* corpo = new QLabel(QString::fromStdString(L10n::text(chiaveCorpo_)), this);
    corpo->setObjectName(QStringLiteral("corpo"));
    corpo->setTextFormat(Qt::PlainText);
    corpo->setWordWrap(true);
    corpo->setFont(Caratteri::sistema(11.5));
    corpo->setFixedWidth(268);
    // All its lines at that width, however large the desktop's font.
    corpo->setMinimumHeight(corpo->heightForWidth(268));
    // The full label colour: the secondary one reads below 4.5:1 on the panel.
    Tinta::testo(corpo, Colori::etichetta);

    auto* testa = new QHBoxLayout;
    testa->setContentsMargins(0, 0, 0, 0);
    testa->setSpacing(8);
    testa->addWidget(icona, 0, Qt::AlignVCenter);
    testa->addWidget(titolo, 1, Qt::AlignVCenter);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 15, 16, 15);
    layout_->setSpacing(9);
    layout_->addLayout(testa);
    layout_->addWidget(corpo);
    layout_->addStretch(1);
}

void Tendina::sottoIlCorpo(QWidget* widget) {
    // 12 under the body, before the stretch that keeps the content at the top.
    const int dopoIlCorpo = layout_->count() - 1;
    layout_->insertSpacing(dopoIlCorpo, 12 - layout_->spacing());
    layout_->insertWidget(dopoIlCorpo + 1, widget, 0, Qt::AlignLeft);
}

std::unique_ptr<Tendina> tendinaPredefinita() {
    return std::make_unique<Tendina>("lockdown.popover.title", "lockdown.popover.body", "lock.fill",
                                     Colori::rosso);
}

std::unique_ptr<Tendina> tendinaInfo() {
    return std::make_unique<Tendina>("lockdown.info.title", "lockdown.info.body", "info.circle",
                                     Colori::accento);
}

} // namespace orvanto::Lockdown
