#include "receiver/ui/DisconnectOverlay.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace orvanto {

namespace {

constexpr int larghezzaCard = 380;
constexpr int altezzaCard = 290;
constexpr int margine = 24;
constexpr int larghezzaTesto = 332;

QString qs(const std::string& text) { return QString::fromStdString(text); }

QFont carattere(double punti, QFont::Weight peso) {
    return Caratteri::sistema(punti, peso);
}

QLabel* etichetta(QWidget* parent, const QString& testo, double punti, QFont::Weight peso, Colori::Ruolo colore) {
    auto* label = new QLabel(testo, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(carattere(punti, peso));
    Tinta::testo(label, colore);
    return label;
}

} // namespace

DisconnectOverlay::DisconnectOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    // The display window is black; the card follows the desktop's palette.
    seguiPalette();
    card_ = new QWidget(this);
    auto* colonna = new QVBoxLayout(card_);
    colonna->setContentsMargins(margine, margine, margine, margine);
    colonna->setSpacing(0);

    iconView_ = new QLabel(card_);
    iconView_->setFixedSize(56, 56);
    iconView_->setAlignment(Qt::AlignCenter);
    Tinta::simbolo(iconView_, Simbolo{"cable.connector.slash", 64, QFont::Normal, Colori::etichettaSecondaria,
                                      qs(L10n::text("disconnect_overlay.title"))});
    colonna->addWidget(iconView_, 0, Qt::AlignHCenter);
    colonna->addSpacing(12);
    titleLabel_ = etichetta(card_, qs(L10n::text("disconnect_overlay.title")), 28, QFont::DemiBold, Colori::etichetta);
    colonna->addWidget(titleLabel_);
    colonna->addSpacing(6);
    subtitleLabel_ = etichetta(card_, qs(L10n::text("disconnect_overlay.subtitle")), 14, QFont::Normal,
                               Colori::etichettaSecondaria);
    colonna->addWidget(subtitleLabel_);
    colonna->addSpacing(12);
    auto* rotella = new QProgressBar(card_);
    rotella->setRange(0, 0);
    rotella->setTextVisible(false);
    rotella->setFixedSize(120, 8);
    spinnerView_ = rotella;
    colonna->addWidget(spinnerView_, 0, Qt::AlignHCenter);
    colonna->addSpacing(14);
    reconnectButton_ = new QPushButton(qs(L10n::text("disconnect_overlay.button.reconnect")), card_);
    reconnectButton_->setFont(carattere(14, QFont::DemiBold));
    reconnectButton_->setMinimumWidth(130);
    reconnectButton_->setDefault(true);
    reconnectButton_->setAutoDefault(true);
    QObject::connect(reconnectButton_, &QPushButton::clicked, this, [this] { reconnectClicked(); });
    colonna->addWidget(reconnectButton_, 0, Qt::AlignHCenter);
    for (auto tasto : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* scorciatoia = new QShortcut(QKeySequence(tasto), this);
        scorciatoia->setContext(Qt::WindowShortcut);
        connect(scorciatoia, &QShortcut::activated, this, [this] {
            if (visible_) reconnectButton_->animateClick();
        });
    }
    colonna->addStretch();
    // Its size, or more where the desktop's font needs it for the texts.
    card_->setFixedSize(QSize(larghezzaCard, altezzaCard).expandedTo(colonna->sizeHint()));

    effetto_ = new QGraphicsOpacityEffect(this);
    effetto_->setOpacity(0);
    setGraphicsEffect(effetto_);
    animazione_ = new QPropertyAnimation(effetto_, "opacity", this);
    animazione_->setDuration(300);
    QObject::connect(animazione_, &QPropertyAnimation::finished, this, [this] {
        // A show() during the fade-out wins: only a still-hidden cover goes.
        if (!visible_) {
            QWidget::hide();
            spinnerView_->setEnabled(false);
        }
    });
    QWidget::hide();
}

double DisconnectOverlay::opacita() const { return effetto_->opacity(); }

void DisconnectOverlay::show() {
    if (visible_) return;
    visible_ = true;
    if (parentWidget()) setGeometry(parentWidget()->rect());
    QWidget::show();
    raise();
    spinnerView_->setEnabled(true);
    animazione_->stop();
    animazione_->setStartValue(effetto_->opacity());
    animazione_->setEndValue(1.0);
    animazione_->start();
    reconnectButton_->setFocus();
}

void DisconnectOverlay::hide() {
    if (!visible_) return;
    visible_ = false;
    animazione_->stop();
    animazione_->setStartValue(effetto_->opacity());
    animazione_->setEndValue(0.0);
    animazione_->start();
}

void DisconnectOverlay::showFailure(const QString& title, const QString& message, const QString& buttonTitle) {
    fallimento_ = true;
    Tinta::simbolo(iconView_, Simbolo{"exclamationmark.triangle.fill", 38, QFont::Normal, Colori::arancione, title});
    titleLabel_->setText(title);
    titleLabel_->setFont(carattere(17, QFont::DemiBold));
    titleLabel_->setWordWrap(true);
    subtitleLabel_->setText(message);
    subtitleLabel_->setFont(carattere(12.5, QFont::Normal));
    subtitleLabel_->setWordWrap(true);
    spinnerView_->setVisible(false);
    reconnectButton_->setText(buttonTitle);
    dimensionaCard();
}

void DisconnectOverlay::dimensionaCard() {
    titleLabel_->setFixedWidth(larghezzaTesto);
    subtitleLabel_->setFixedWidth(larghezzaTesto);
    const int altezza = titleLabel_->heightForWidth(larghezzaTesto) + subtitleLabel_->heightForWidth(larghezzaTesto) +
                        reconnectButton_->sizeHint().height() + 148;
    card_->setFixedSize(larghezzaCard, altezza);
    resizeEvent(nullptr);
}

void DisconnectOverlay::reconnectClicked() {
    if (onReconnectRequested) onReconnectRequested();
}

void DisconnectOverlay::seguiPalette() {
    // Every role marked as set, or the black of the window would show through.
    QPalette propria = QApplication::palette();
    propria.setResolveMask(~QPalette::ResolveMask(0));
    setPalette(propria);
}

bool DisconnectOverlay::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange) seguiPalette();
    return QWidget::event(event);
}

void DisconnectOverlay::resizeEvent(QResizeEvent*) {
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
}

void DisconnectOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 115));
    QPainterPath forma;
    forma.addRoundedRect(QRectF(card_->geometry()), 18, 18);
    painter.fillPath(forma, palette().color(QPalette::Window));
}

} // namespace orvanto
