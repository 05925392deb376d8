#include "screen/ui/SCRigaStato.hpp"

#include "control/ui/PCCardView.hpp"
#include "control/ui/PCColor.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCIndicatorView.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/RigaAllungabile.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"
#include "control/ui/ImpaginaRigaStato.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace orvanto {

Colori::Ruolo ruoloDi(TintaSchermo tinta) {
    switch (tinta) {
    case TintaSchermo::primaria: return PCColor::primaryText;
    case TintaSchermo::secondaria: return PCColor::secondaryText;
    case TintaSchermo::terziaria: return PCColor::tertiaryText;
    case TintaSchermo::accento: return PCColor::accent;
    case TintaSchermo::buona: return PCColor::good;
    case TintaSchermo::avviso: return PCColor::warning;
    case TintaSchermo::cattiva: return PCColor::bad;
    case TintaSchermo::blu: return Colori::blu;
    }
    return PCColor::primaryText;
}

SCRigaStato::SCRigaStato(QWidget* parent)
    : QWidget(parent), fondo_(PCCardView::make(PCMetrics::rowCardRadius, this)), indicatore_(new PCIndicatorView),
      ruolo_(makeLabel({}, PCFont::role(), PCColor::secondaryText)),
      soggetto_(makeLabel({}, PCFont::subject(), PCColor::primaryText)),
      suggerimento_(makeLabel({}, PCFont::hint(), PCColor::secondaryText)), azione_(new QPushButton) {
    auto* testi = new QVBoxLayout;
    testi_ = pila(testi, 1);
    testi->addWidget(ruolo_);
    testi->addWidget(soggetto_);
    azione_->setFont(PCFont::button());
    connect(azione_, &QPushButton::clicked, this, [this] {
        if (suAzione) suAzione();
    });
    auto* destra = new QHBoxLayout;
    destra_ = pila(destra, 9);
    destra->addWidget(suggerimento_);
    destra->addWidget(azione_);
    // The hint keeps its width; the subject gives way and is cut at its end.
    suggerimento_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    impaginaRigaStato(*this, indicatore_, testi_, destra_);
    fondo_->lower();
    allungabile_ = std::make_unique<RigaAllungabile>(
        this, testi_, std::vector<QLabel*>{ruolo_, soggetto_},
        [this] { return RigaAllungabile::misuraVisibili(*this, *testi_, {destra_}); }, PCMetrics::statusRowHeight);
}

SCRigaStato::~SCRigaStato() = default;

void SCRigaStato::suCambioAltezza(std::function<void(double)> suCambio) {
    allungabile_->suCambio = std::move(suCambio);
}

QSize SCRigaStato::sizeHint() const {
    return {QWidget::sizeHint().width(), static_cast<int>(std::lround(allungabile_->base()))};
}

void SCRigaStato::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fondo_->setGeometry(rect());
    allungabile_->aggiornaLarghezza();
}

bool SCRigaStato::event(QEvent* event) {
    const bool fatto = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        allungabile_->osservaFinestra(window());
    return fatto;
}

void SCRigaStato::applica(const VistaRigaStato& v) {
    std::visit(
        [this](const auto& i) {
            using I = std::decay_t<decltype(i)>;
            if constexpr (std::is_same_v<I, VistaRigaStato::Punto>)
                indicatore_->setCurrent(PCIndicatorView::Dot{ruoloDi(i.tinta), i.alone});
            else
                indicatore_->setCurrent(PCIndicatorView::Symbol{i.nome, ruoloDi(i.tinta)});
        },
        v.indicatore);
    ruolo_->setVisible(v.ruolo.has_value());
    ruolo_->setText(QString::fromStdString(v.ruolo.value_or("")));
    const QString soggetto = QString::fromStdString(v.soggetto);
    soggetto_->setText(soggetto);
    soggetto_->setFont(v.soggettoSemplice ? Caratteri::sistema(13) : PCFont::subject());
    // A sentence of ours reads whole, the row widening for it; a computer's
    // name gives way and ends in "…".
    soggetto_->setIntero(v.soggettoSemplice);
    Tinta::testo(soggetto_, ruoloDi(v.tintaSoggetto));
    // A peer's name: tool tips would take it for markup.
    soggetto_->setToolTip(Qt::convertFromPlainText(soggetto, Qt::WhiteSpaceNormal));
    suggerimento_->setVisible(v.suggerimento.has_value());
    suggerimento_->setText(QString::fromStdString(v.suggerimento.value_or("")));
    azione_->setVisible(v.azione.has_value());
    azione_->setText(QString::fromStdString(v.azione.value_or("")));
    azione_->setAccessibleName(azione_->text());
    allungabile_->seguiContenuto();
}

} // namespace orvanto
