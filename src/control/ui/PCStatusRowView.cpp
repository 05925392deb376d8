#include "control/ui/PCStatusRowView.hpp"

#include "control/ui/ImpaginaRigaStato.hpp"
#include "control/SchermoDelMac.hpp"
#include "control/ui/PCCardView.hpp"
#include "control/ui/PCColor.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCIndicatorView.hpp"
#include "control/ui/PCKeyCapView.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/RigaAllungabile.hpp"
#include "control/ui/TestoPC.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvanto {
namespace {

QString daTesto(const std::string& testo) { return QString::fromStdString(testo); }

QString formatoStato(std::string_view key, const L10n::Arguments& argomenti) {
    return QString::fromStdString(L10n::format(key, argomenti));
}

} // namespace

PCStatusRowView::PCStatusRowView(QWidget* parent)
    : QWidget(parent), testoSeTradotto(SchermoDelMac::testo), bg_(PCCardView::make(PCMetrics::rowCardRadius, this)),
      indicator_(new PCIndicatorView), role_(makeLabel({}, PCFont::role(), PCColor::secondaryText)),
      subject_(makeLabel({}, PCFont::subject(), PCColor::primaryText)),
      hint_(makeLabel({}, PCFont::hint(), PCColor::secondaryText)),
      counter_(makeLabel({}, PCFont::counter(), PCColor::primaryText)),
      counterCap_(makeLabel(testoPC("pc.status.obeying.caption").toUpper(), Caratteri::sistema(10),
                            PCColor::secondaryText)),
      action_(new QPushButton) {
    auto* testi = new QVBoxLayout;
    textStack_ = pila(testi, 1);
    testi->addWidget(role_);
    testi->addWidget(subject_);

    auto* contatore = new QVBoxLayout;
    counterStack_ = pila(contatore, 3);
    contatore->addWidget(counter_, 0, Qt::AlignRight);
    contatore->addWidget(counterCap_, 0, Qt::AlignRight);

    action_->setFont(PCFont::button());
    connect(action_, &QPushButton::clicked, this, [this] {
        if (onAction) onAction();
    });

    rightLayout_ = new QHBoxLayout;
    rightStack_ = pila(rightLayout_, 9);
    rightLayout_->addWidget(hint_);
    rightLayout_->addWidget(counterStack_);
    rightLayout_->addWidget(action_);
    // The hint and the counter keep their width; the subject gives way.
    for (QWidget* fisso : {static_cast<QWidget*>(hint_), static_cast<QWidget*>(counter_)})
        fisso->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    impaginaRigaStato(*this, indicator_, textStack_, rightStack_);
    bg_->lower();

    allungabile_ = std::make_unique<RigaAllungabile>(
        this, textStack_, std::vector<QLabel*>{role_, subject_},
        [this] { return RigaAllungabile::misuraVisibili(*this, *textStack_, {rightStack_}); },
        PCMetrics::statusRowHeight);
    apply(Off{});
}

PCStatusRowView::~PCStatusRowView() = default;

QSize PCStatusRowView::sizeHint() const {
    const double altezza = allungabile_ ? allungabile_->base() : PCMetrics::statusRowHeight;
    return {QWidget::sizeHint().width(), static_cast<int>(std::lround(altezza))};
}

void PCStatusRowView::setSuCambioAltezza(std::function<void(double)> suCambio) {
    allungabile_->suCambio = std::move(suCambio);
}

void PCStatusRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    bg_->setGeometry(rect());
    allungabile_->aggiornaLarghezza();
}

bool PCStatusRowView::event(QEvent* event) {
    const bool fatto = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        allungabile_->osservaFinestra(window());
    return fatto;
}

QString PCStatusRowView::ruoloConTrasporto(const char* key) const {
    QString ruolo = testoPC(key);
    if (trasportoInUso && !trasportoInUso->empty()) ruolo += QStringLiteral(" · ") + daTesto(*trasportoInUso);
    return ruolo;
}

void PCStatusRowView::mostraSoggettoTenue(const QString& testo) {
    subject_->setText(testo);
    subject_->setFont(Caratteri::sistema(13));
    Tinta::testo(subject_, PCColor::secondaryText);
}

void PCStatusRowView::mostraHint(const QString& testo) {
    hint_->setText(testo);
    hint_->show();
}

void PCStatusRowView::apply(const State& state) {
    role_->show();
    hint_->hide();
    counterStack_->hide();
    action_->hide();
    delete keyCap_;
    keyCap_ = nullptr;
    subject_->setFont(PCFont::subject());
    Tinta::testo(subject_, PCColor::primaryText);
    // Texts of ours read whole, the row widening for them; a computer's
    // name gives way and ends in "…".
    const bool nomeNelRuolo = std::holds_alternative<Pairing>(state);
    const bool nomeNelSoggetto = std::holds_alternative<Controlling>(state) ||
                                 std::holds_alternative<ControlAway>(state) || std::holds_alternative<Obeying>(state);
    role_->setIntero(!nomeNelRuolo);
    subject_->setIntero(!nomeNelSoggetto);

    using Dot = PCIndicatorView::Dot;
    using Symbol = PCIndicatorView::Symbol;
    std::visit(
        [this](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Searching>) {
                indicator_->setCurrent(Symbol{"bolt.fill", PCColor::accent});
                role_->setText(daTesto(s.transport));
                mostraSoggettoTenue(testoPC("pc.status.searching"));
            } else if constexpr (std::is_same_v<S, Pairing>) {
                indicator_->setCurrent(Dot{PCColor::warning, true});
                role_->setText(daTesto(s.subject));
                mostraSoggettoTenue(testoPC("pc.status.pairing"));
                mostraHint(testoPC("pc.status.pairing.hint"));
            } else if constexpr (std::is_same_v<S, Found>) {
                indicator_->setCurrent(Dot{PCColor::accent, true});
                role_->setText(daTesto(s.transport));
                subject_->setText(s.count == 1 ? testoPC("pc.status.found.one") : formatoStato("pc.status.found", {s.count}));
                mostraHint(testoPC("pc.status.found.hint"));
            } else if constexpr (std::is_same_v<S, Controlling>) {
                indicator_->setCurrent(Dot{s.guasto ? PCColor::bad : PCColor::good, true});
                role_->setText(ruoloConTrasporto("pc.status.controlling.role"));
                subject_->setText(daTesto(s.subject));
                if (s.guasto)
                    mostraHint(daTesto(*s.guasto));
                else
                    mostraHint(formatoStato("pc.status.controlling.hint", {localizedName(s.edge).toStdString()}));
            } else if constexpr (std::is_same_v<S, ControlAway>) {
                indicator_->setCurrent(Symbol{"arrow.right", PCColor::good});
                role_->setText(ruoloConTrasporto("pc.status.away.role"));
                subject_->setText(daTesto(s.subject));
                mostraHint(testoPC("pc.status.away.hint"));
                keyCap_ = new PCKeyCapView(testoPC("pc.keys.return"), 14);
                rightLayout_->insertWidget(0, keyCap_);
            } else if constexpr (std::is_same_v<S, Obeying>) {
                indicator_->setCurrent(Symbol{"arrow.left", s.guasto ? PCColor::bad : PCColor::good});
                role_->setText(ruoloConTrasporto("pc.status.obeying.role"));
                subject_->setText(daTesto(s.subject));
                if (s.guasto)
                    mostraHint(daTesto(*s.guasto));
                else if (s.vista && testoSeTradotto)
                    if (auto vista = testoSeTradotto("pc.status.obeying.vista", {*s.vista})) mostraHint(daTesto(*vista));
                counter_->setText(formatoStato("pc.status.obeying.counter", {s.received, s.executed}));
                counterStack_->show();
            } else if constexpr (std::is_same_v<S, Off>) {
                indicator_->setCurrent(Dot{PCColor::tertiaryText, false});
                role_->hide();
                subject_->setText(testoPC("pc.status.off"));
            } else if constexpr (std::is_same_v<S, NoCable>) {
                indicator_->setCurrent(Dot{PCColor::bad, true});
                role_->setText(testoPC("pc.status.nocable.role"));
                mostraSoggettoTenue(testoPC("pc.status.nocable.detail"));
                action_->setText(testoPC("pc.status.nocable.action"));
                action_->show();
            }
        },
        state);
    allungabile_->seguiContenuto();
}

} // namespace orvanto
