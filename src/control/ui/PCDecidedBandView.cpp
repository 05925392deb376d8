#include "control/ui/PCDecidedBandView.hpp"

#include "control/ui/PCCardView.hpp"
#include "control/ui/PCColor.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/PCPillView.hpp"
#include "control/ui/TestoPC.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace orvanto {
namespace {

constexpr int altezza = PCMetrics::decidedBandHeight;

// "1 allowed" takes no number; any other count, 0 included, is formatted.
std::string conto(int n, const char* uno, const char* altri) {
    return n == 1 ? L10n::text(uno) : L10n::format(altri, {n});
}

} // namespace

PCDecidedBandView::PCDecidedBandView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PCDecidedBandView"));
    setFixedHeight(altezza);
    auto* bg = PCCardView::make(PCMetrics::rowCardRadius, this);
    bg->setObjectName(QStringLiteral("bg"));

    auto* scudo = new QLabel(this);
    scudo->setFixedWidth(19);
    scudo->setAlignment(Qt::AlignCenter);
    Tinta::simbolo(scudo, Simbolo{"checkmark.shield", 15, QFont::Normal, PCColor::secondaryText, {}});

    titleLabel_ = makeLabel({}, PCFont::bandTitle(), PCColor::primaryText, this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    summary_ = makeLabel({}, PCFont::hint(), PCColor::secondaryText, this);
    summary_->setObjectName(QStringLiteral("summary"));
    auto* testi = new QVBoxLayout;
    testi->setSpacing(1);
    testi->addWidget(titleLabel_);
    testi->addWidget(summary_);

    auto* pillole = new QWidget(this);
    pillole->setObjectName(QStringLiteral("pills"));
    pills_ = new QHBoxLayout(pillole);
    pills_->setContentsMargins(0, 0, 0, 0);
    pills_->setSpacing(9);

    manage_ = new QPushButton(testoPC("pc.decided.manage"), this);
    manage_->setObjectName(QStringLiteral("manage"));
    manage_->setFont(PCFont::button());
    manage_->setAutoDefault(false);
    connect(manage_, &QPushButton::clicked, this, [this] {
        if (onManage) onManage();
    });

    auto* fila = new QHBoxLayout;
    fila->setContentsMargins(13, 0, 13, 0);
    fila->setSpacing(0);
    fila->addWidget(scudo, 0, Qt::AlignVCenter);
    fila->addSpacing(11);
    fila->addLayout(testi);
    fila->setAlignment(testi, Qt::AlignVCenter);
    fila->addSpacing(12);
    fila->addStretch(1);
    fila->addWidget(pillole, 0, Qt::AlignVCenter);
    fila->addSpacing(9);
    fila->addWidget(manage_, 0, Qt::AlignVCenter);
    auto* strati = new QGridLayout(this);
    strati->setContentsMargins(0, 0, 0, 0);
    strati->addWidget(bg, 0, 0);
    strati->addLayout(fila, 0, 0);

    setTitolo(std::nullopt);
}

QSize PCDecidedBandView::sizeHint() const {
    return {QWidget::sizeHint().width(), altezza};
}

void PCDecidedBandView::setTitolo(std::optional<std::string> titolo) {
    titleLabel_->setText(titolo ? QString::fromStdString(*titolo) : testoPC("pc.decided.title"));
}

void PCDecidedBandView::update(const std::vector<PCDecision>& decisions) {
    const auto quanti = [&](PCDecision::Kind tipo) {
        return static_cast<int>(
            std::count_if(decisions.begin(), decisions.end(), [tipo](const PCDecision& d) { return d.kind == tipo; }));
    };
    // Answers only: a pinned receiver is no decision.
    const int consentiti = quanti(PCDecision::Kind::allowedAlways);
    const int negati = quanti(PCDecision::Kind::denied);
    const int totale = consentiti + negati;
    std::string testo;
    if (totale == 0)
        testo = testoVuoto.value_or(L10n::text("pc.decided.empty"));
    else if (riassunto)
        testo = riassunto(consentiti, negati);
    else
        testo = L10n::format("pc.decided.summary",
                             {conto(consentiti, "pc.decided.allowed.one", "pc.decided.allowed.other"),
                              conto(negati, "pc.decided.denied.one", "pc.decided.denied.other")});
    summary_->setText(QString::fromStdString(testo));

    while (QLayoutItem* vecchia = pills_->takeAt(0)) {
        delete vecchia->widget();
        delete vecchia;
    }
    if (consentiti > 0)
        pills_->addWidget(new PCPillView(QString::number(consentiti), PCPillView::Kind::allowed));
    if (negati > 0) pills_->addWidget(new PCPillView(QString::number(negati), PCPillView::Kind::denied));
}

} // namespace orvanto
