#include "transfer/ui/FTStatusRowView.hpp"

#include "control/ui/ImpaginaRigaStato.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/RigaAllungabile.hpp"
#include "foundation/LanguageManager.hpp"
#include "foundation/Testo.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"
#include "transfer/ui/FTColor.hpp"
#include "transfer/ui/FTFont.hpp"
#include "transfer/ui/FTLabel.hpp"
#include "transfer/ui/FTMaterialeView.hpp"
#include "transfer/ui/FTMetrics.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace orvanto {
namespace {

// A caption in capitals, as the language writes them.
QString maiuscolo(std::string_view chiave) {
    return QLocale(QString::fromStdString(LanguageManager::current().codice)).toUpper(testoVisteFT(chiave));
}

} // namespace

FTStatusRowView::Vista::Vista(QWidget* parent)
    : QWidget(parent), bg_(new FTMaterialeView(FTMetrics::rowCardRadius, this)),
      indicator_(new FTIndicatorView),
      transport_(makeFTLabel({}, FTFont::transport(), FTColor::secondaryText)),
      subject_(makeFTLabel({}, FTFont::subject(), FTColor::primaryText)),
      measure_(makeFTLabel({}, FTFont::measure(), FTColor::primaryText)),
      measureCap_(makeFTLabel({}, FTFont::measureCaption(), FTColor::secondaryText)),
      actionButton_(new QPushButton), hint_(makeFTLabel({}, PCFont::hint(), FTColor::secondaryText)) {
    auto* testi = new QVBoxLayout;
    textStack_ = pila(testi, 1);
    testi->addWidget(transport_);
    testi->addWidget(subject_);

    auto* misura = new QVBoxLayout;
    measureStack_ = pila(misura, 3);
    misura->addWidget(measure_, 0, Qt::AlignRight);
    misura->addWidget(measureCap_, 0, Qt::AlignRight);
    measureOpacity_ = new QGraphicsOpacityEffect(measureStack_);
    measureStack_->setGraphicsEffect(measureOpacity_);

    actionButton_->setFont(PCFont::button());
    connect(actionButton_, &QPushButton::clicked, this, [this] {
        if (onAction) onAction(state_);
    });

    auto* coda = new QHBoxLayout;
    QWidget* codaVista = pila(coda, 9);
    coda->addWidget(measureStack_);
    coda->addWidget(actionButton_);
    coda->addWidget(hint_);
    // The hint and the figure keep their width; the main line gives way.
    for (QWidget* fisso : {static_cast<QWidget*>(hint_), static_cast<QWidget*>(measure_)})
        fisso->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    impaginaRigaStato(*this, indicator_, textStack_, codaVista);
    bg_->lower();

    allungabile_ = std::make_unique<RigaAllungabile>(
        this, textStack_, std::vector<QLabel*>{transport_, subject_},
        [this] {
            return RigaAllungabile::misuraVisibili(*this, *textStack_, {measureStack_, actionButton_, hint_});
        },
        FTMetrics::statusRowHeight);
    mostra(State::semplice(State::Caso::off));
}

FTStatusRowView::Vista::~Vista() = default;

std::function<void(double)>& FTStatusRowView::Vista::suCambio() {
    return allungabile_->suCambio;
}

double FTStatusRowView::Vista::measureAlpha() const {
    return measureOpacity_->isEnabled() ? measureOpacity_->opacity() : 1.0;
}

QSize FTStatusRowView::Vista::sizeHint() const {
    const double altezza = allungabile_ ? allungabile_->base() : FTMetrics::statusRowHeight;
    return {QWidget::sizeHint().width(), static_cast<int>(std::lround(altezza))};
}

void FTStatusRowView::Vista::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    bg_->setGeometry(rect());
    allungabile_->aggiornaLarghezza();
}

bool FTStatusRowView::Vista::event(QEvent* event) {
    const bool fatto = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        allungabile_->osservaFinestra(window());
    return fatto;
}

void FTStatusRowView::Vista::azzera() {
    transport_->show();
    measureStack_->hide();
    measureOpacity_->setOpacity(1.0);
    measureOpacity_->setEnabled(false);
    actionButton_->hide();
    hint_->clear();
    hint_->hide();
    subject_->setFont(FTFont::subject());
    Tinta::testo(subject_, FTColor::primaryText);
    measureCap_->setText(maiuscolo("ft.status.measured"));
    // Texts of ours read whole, the row widening for them; a name from
    // outside gives way.
    transport_->setIntero(true);
    subject_->setIntero(true);
}

void FTStatusRowView::Vista::dettaglio(const QString& testo) {
    subject_->setText(testo);
    subject_->setFont(Caratteri::sistema(13));
    Tinta::testo(subject_, FTColor::secondaryText);
}

void FTStatusRowView::Vista::velocita(int mbs, const char* didascalia, double alpha) {
    measure_->setText(testoVisteFT("ft.status.speed", {std::to_string(mbs)}));
    measureCap_->setText(maiuscolo(didascalia));
    measureOpacity_->setOpacity(alpha);
    measureOpacity_->setEnabled(alpha < 1.0);
    measureStack_->show();
}

void FTStatusRowView::Vista::mostra(const State& state) {
    using Caso = State::Caso;
    using Dot = FTIndicatorView::Dot;
    using Symbol = FTIndicatorView::Symbol;
    state_ = state;
    azzera();
    switch (state.caso) {
    case Caso::waiting:
        indicator_->setCurrent(Symbol{"bolt.fill", FTColor::accent});
        transport_->setText(daFuori(state.trasporto));
        dettaglio(testoVisteFT("ft.status.waiting.subject"));
        break;
    case Caso::connected:
        indicator_->setCurrent(Dot{FTColor::good, true});
        transport_->setText(state.mbs ? daFuori(state.trasporto)
                                      : daFuori(state.trasporto) + QStringLiteral(" · ") +
                                            testoVisteFT("ft.status.pairOnSend"));
        subject_->setText(daFuori(state.soggetto));
        subject_->setIntero(false);
        if (state.mbs) velocita(*state.mbs, "ft.status.measured", 1.0);
        break;
    case Caso::reconnecting:
        indicator_->setCurrent(Symbol{"arrow.clockwise", FTColor::warning});
        transport_->setText(daFuori(state.soggetto));
        transport_->setIntero(false);
        dettaglio(testoVisteFT("ft.status.reconnecting"));
        if (state.mbs) velocita(*state.mbs, "ft.status.lastMeasure", 0.35);
        break;
    case Caso::refused:
        indicator_->setCurrent(Symbol{"hand.raised.fill", FTColor::warning});
        transport_->setText(testoVisteFT("ft.status.refused.title", {Testo::perMostrare(state.soggetto)}));
        transport_->setIntero(false);
        dettaglio(testoVisteFT("ft.status.refused.detail"));
        break;
    case Caso::off:
        indicator_->setCurrent(Dot{FTColor::tertiaryText, false});
        transport_->hide();
        transport_->clear();
        subject_->setText(testoVisteFT("ft.status.off"));
        break;
    case Caso::noCable:
        indicator_->setCurrent(Dot{FTColor::bad, true});
        transport_->setText(testoVisteFT("ft.status.nocable.title"));
        dettaglio(testoVisteFT("ft.status.nocable.detail"));
        break;
    case Caso::blocked:
        indicator_->setCurrent(Dot{FTColor::warning, true});
        transport_->setText(testoVisteFT("ft.status.blocked.title"));
        dettaglio(testoVisteFT("ft.status.blocked.detail"));
        break;
    case Caso::sospeso:
        indicator_->setCurrent(Symbol{"pause.fill", FTColor::secondaryText});
        transport_->setText(testoVisteFT("ft.status.paused.title"));
        dettaglio(testoVisteFT("ft.status.paused.detail"));
        break;
    }
    nomina();
    allungabile_->seguiContenuto();
}

void FTStatusRowView::Vista::mostraRichiesta(const std::string& peer, bool inArrivo) {
    transport_->show();
    transport_->setText(daFuori(peer));
    transport_->setIntero(false);
    measureStack_->hide();
    actionButton_->hide();
    indicator_->setCurrent(FTIndicatorView::Dot{FTColor::warning, true});
    dettaglio(inArrivo ? testoVisteFT("ft.status.request")
                       : QString::fromStdString(L10n::text("sc.finestra.collego")));
    subject_->setIntero(true);
    hint_->setText(QString::fromStdString(L10n::text("sc.finestra.collego.suggerimento")));
    hint_->show();
    nomina();
    allungabile_->seguiContenuto();
}

void FTStatusRowView::Vista::nomina() {
    setAccessibleName(transport_->isHidden() ? subject_->text()
                                             : transport_->text() + QStringLiteral(", ") + subject_->text());
}

} // namespace orvanto
