#include "guide/ui/GDPagina.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "guide/ui/GDFont.hpp"
#include "guide/ui/GDTesti.hpp"
#include "guide/ui/GDViste.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

namespace orvanto {

GDPagina::GDPagina(GDSection sezione, const std::vector<GDArgomento>& argomenti, QWidget* parent)
    : QScrollArea(parent), sezione_(sezione) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* contenuto = new QWidget;
    colonna_ = new QVBoxLayout(contenuto);
    colonna_->setContentsMargins(24, 20, 24, 20);
    colonna_->setSpacing(14);
    colonna_->addWidget(
        gdLabel(L(gdSectionTitleKey(sezione)), Caratteri::sistema(20, QFont::Bold), GDColor::label, true));
    colonna_->addWidget(gdLabel(L(gdSectionSubtitleKey(sezione)), GDFont::regular13(), GDColor::secondaryLabel, true));
    for (const GDArgomento& a : argomenti) {
        QWidget* blocco = argomento(a);
        colonna_->addWidget(blocco);
        if (a.ancora) ancore_.emplace(*a.ancora, blocco);
    }
    colonna_->addStretch(1);
    setWidget(contenuto);
}

QWidget* GDPagina::argomento(const GDArgomento& argomento) {
    auto* blocco = new QWidget;
    auto* righe = new QVBoxLayout(blocco);
    righe->setContentsMargins(0, 0, 0, 0);
    righe->setSpacing(6);
    if (argomento.titolo)
        righe->addWidget(gdLabel(QString::fromStdString(*argomento.titolo), Caratteri::sistema(15, QFont::DemiBold),
                                 GDColor::label, true));
    for (const std::string& riga : argomento.righe)
        righe->addWidget(gdLabel(QString::fromStdString(riga), GDFont::regular13(), GDColor::label, true));
    return blocco;
}

void GDPagina::aggiungi(QWidget* vista) { colonna_->insertWidget(colonna_->count() - 1, vista); }

void GDPagina::scorriA(const std::optional<std::string>& ancora) {
    ancora_ = ancora;
    inAttesa_ = true;
    applica();
    dopoIlLayout();
}

void GDPagina::dopoIlLayout() {
    // Once the layout has placed the topics at the page's width.
    QTimer::singleShot(0, this, [this] {
        applica();
        if (isVisible()) inAttesa_ = false;
    });
}

void GDPagina::resizeEvent(QResizeEvent* evento) {
    QScrollArea::resizeEvent(evento);
    if (inAttesa_) applica();
}

void GDPagina::showEvent(QShowEvent* evento) {
    QScrollArea::showEvent(evento);
    if (inAttesa_) dopoIlLayout();
}

void GDPagina::applica() {
    widget()->layout()->activate();
    const auto trovata = ancora_ ? ancore_.find(*ancora_) : ancore_.end();
    const int cima = trovata == ancore_.end() ? 0 : trovata->second->mapTo(widget(), QPoint()).y();
    verticalScrollBar()->setValue(std::max(0, cima - 12));
}

} // namespace orvanto
