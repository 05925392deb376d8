#include "control/ui/PCAccessibilityWarningRow.hpp"

#include "control/Attuatore.hpp"
#include "control/ui/PCColor.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/PermessoAccessibilita.hpp"
#include "control/ui/TestoPC.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/dispatch/DispatchTimer.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <chrono>

namespace orvanto {
namespace {

// The warning with its first mention of the bold part in bold; plain when
// the translation does not repeat it.
QString testoAvviso() {
    const QString grassetto = testoPC("pc.ax.warning.bold");
    const QString intero = QString::fromStdString(L10n::format("pc.ax.warning", {L10n::text("pc.ax.warning.bold")}));
    const qsizetype dove = grassetto.isEmpty() ? -1 : intero.indexOf(grassetto);
    if (dove < 0) return intero.toHtmlEscaped();
    return intero.left(dove).toHtmlEscaped() + QStringLiteral("<b>") + grassetto.toHtmlEscaped() +
           QStringLiteral("</b>") + intero.mid(dove + grassetto.size()).toHtmlEscaped();
}

} // namespace

PCAccessibilityWarningRow::PCAccessibilityWarningRow(PermessoAccessibilita& permesso, WorkQueue& principale,
                                                     QWidget* parent)
    : QWidget(parent), permesso_(permesso), testo_(new QLabel), pulsante_(new QPushButton(testoPC("pc.ax.open"))) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* icona = new QLabel;
    Tinta::simbolo(icona, Simbolo{"exclamationmark.circle", 12, QFont::Medium, PCColor::bad, {}});

    testo_->setTextFormat(Qt::RichText);
    testo_->setText(testoAvviso());
    testo_->setAccessibleName(QString::fromStdString(L10n::format("pc.ax.warning", {L10n::text("pc.ax.warning.bold")})));
    testo_->setFont(Caratteri::sistema(11.5));
    testo_->setWordWrap(true);
    testo_->setTextInteractionFlags(Qt::NoTextInteraction);
    Tinta::testo(testo_, PCColor::primaryText);
    // Three lines at most.
    testo_->setMaximumHeight(QFontMetrics(testo_->font()).lineSpacing() * 3 + 2);

    pulsante_->setFont(PCFont::button());
    pulsante_->setAutoDefault(false);
    connect(pulsante_, &QPushButton::clicked, this, [this] { openSettings(); });

    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(13, 9, 13, 9);
    riga->setSpacing(0);
    riga->addWidget(icona, 0, Qt::AlignTop);
    riga->addSpacing(9);
    riga->addWidget(testo_, 1);
    riga->addSpacing(11);
    riga->addWidget(pulsante_, 0, Qt::AlignVCenter);

    poll_ = std::make_unique<DispatchTimer>(principale, std::chrono::seconds(1),
                                            [this] {
                                                if (isHidden() || !permesso_.concesso()) return;
                                                if (suConcesso) suConcesso();
                                            });
}

PCAccessibilityWarningRow::~PCAccessibilityWarningRow() = default;

void PCAccessibilityWarningRow::openSettings() {
    if (onOpenSettings) onOpenSettings();
    Attuatore::apriImpostazioniAccessibilita();
}

QSize PCAccessibilityWarningRow::sizeHint() const {
    QSize s = QWidget::sizeHint();
    if (width() > 0) s.setHeight(std::max(PCMetrics::warningRowHeight, layout()->totalHeightForWidth(width())));
    return s;
}

QSize PCAccessibilityWarningRow::minimumSizeHint() const {
    return {QWidget::minimumSizeHint().width(), sizeHint().height()};
}

void PCAccessibilityWarningRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Its lines, and so its height, follow its width.
    updateGeometry();
}

void PCAccessibilityWarningRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Colori::colore(PCColor::bad, palette(), 0.34), 0.5));
    painter.setBrush(Colori::colore(PCColor::bad, palette(), 0.12));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
}

} // namespace orvanto
