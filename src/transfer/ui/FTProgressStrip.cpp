#include "transfer/ui/FTProgressStrip.hpp"

#include "control/ui/PCFont.hpp"
#include "foundation/ui/Tinta.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/FTFont.hpp"
#include "transfer/ui/FTLabel.hpp"
#include "transfer/ui/FTMetrics.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cmath>

namespace orvanto {
namespace {

// Thousandths of the share done; a share that is not a number shows empty.
int millesimi(double frazione) {
    if (!(frazione > 0)) return 0;
    return static_cast<int>(std::lround(std::min(frazione, 1.0) * FTProgressStrip::barMaximum));
}

} // namespace

FTProgressStrip::FTProgressStrip(QWidget* parent)
    : QWidget(parent), label_(makeFTLabel({}, FTFont::small(), FTColor::tertiaryText)),
      bar_(new QProgressBar), stop_(new QPushButton(testoVisteFT("ft.progress.stop"))) {
    bar_->setRange(0, barMaximum);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    bar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stop_->setFont(PCFont::button());
    stop_->setAccessibleName(stop_->text());
    connect(stop_, &QPushButton::clicked, this, [this] { stopTapped(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addWidget(bar_, 1, Qt::AlignVCenter);
    row->addWidget(stop_, 0, Qt::AlignVCenter);
    setFixedHeight(FTMetrics::stripHeight);
    mostra(IdleLeft{});
}

QSize FTProgressStrip::sizeHint() const {
    return {QWidget::sizeHint().width(), FTMetrics::stripHeight};
}

void FTProgressStrip::stopTapped() {
    if (onStop) onStop();
}

void FTProgressStrip::mostra(const Content& content) {
    const auto* invio = std::get_if<Sending>(&content);
    label_->setVisible(!invio);
    bar_->setVisible(invio);
    stop_->setVisible(invio);
    if (invio) {
        bar_->setValue(millesimi(invio->fraction));
        return;
    }
    if (const auto* dettaglio = std::get_if<Detail>(&content)) {
        const char* chiave = dettaglio->queued == 1 ? "ft.progress.detail.one" : "ft.progress.detail";
        label_->setText(testoVisteFT(chiave, {dettaglio->sent, dettaglio->total, dettaglio->queued}));
        label_->setFont(FTFont::figures());
        Tinta::testo(label_, FTColor::secondaryText);
        return;
    }
    label_->setText(std::holds_alternative<IdleLeft>(content) ? testoVisteFT("ft.progress.idle") : QString());
    label_->setFont(FTFont::small());
    Tinta::testo(label_, FTColor::tertiaryText);
}

} // namespace orvanto
