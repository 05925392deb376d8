#include "connector/ui/VistePannello.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace orvanto {

namespace {

// The desktop's symbol, else the fallback character, in white.
QPixmap simboloBianco(std::string_view nome) {
    constexpr qreal densita = 2.0;
    QPixmap simbolo = Tinta::immagine(Simbolo{std::string(nome), 13, QFont::DemiBold, Colori::etichetta, {}},
                                      QGuiApplication::palette(), densita);
    if (simbolo.isNull()) return {};
    QImage bianca = simbolo.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&bianca);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(bianca.rect(), Qt::white);
    }
    bianca.setDevicePixelRatio(densita);
    return QPixmap::fromImage(bianca);
}

} // namespace

TestoACapo::TestoACapo(const std::string& testo, Colori::Ruolo colore) : QLabel(QString::fromStdString(testo)) {
    // Outside texts (client names, failures) are shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFont(Caratteri::sistema(11.5));
    Tinta::testo(this, colore);
    QSizePolicy politica(QSizePolicy::Preferred, QSizePolicy::Minimum);
    politica.setHeightForWidth(true);
    setSizePolicy(politica);
}

int TestoACapo::heightForWidth(int larghezza) const {
    if (text().isEmpty()) return 0;
    return QLabel::heightForWidth(larghezza);
}

QSize TestoACapo::sizeHint() const {
    const int w = width() > 1 ? width() : larghezzaMassima_;
    if (w <= 1) return QLabel::sizeHint();
    return {std::min(QLabel::sizeHint().width(), w), heightForWidth(w)};
}

QSize TestoACapo::minimumSizeHint() const {
    if (larghezzaMassima_ <= 1) return QLabel::minimumSizeHint();
    return {0, heightForWidth(width() > 1 ? width() : larghezzaMassima_)};
}

void TestoACapo::larghezzaMassima(int larghezza) {
    larghezzaMassima_ = larghezza;
    updateGeometry();
}

Pillola::Pillola() {
    setTextFormat(Qt::PlainText);
    setFont(Caratteri::sistema(11, QFont::Medium));
    setContentsMargins(8, 2, 8, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Tinta::testo(this, colore_);
    hide();
}

void Pillola::mostra(const std::string& testo, Colori::Ruolo colore) {
    colore_ = colore;
    setText(QString::fromStdString(testo));
    setAccessibleName(text());
    Tinta::testo(this, colore);
    setVisible(!testo.empty());
    update();
}

bool Pillola::event(QEvent* evento) {
    if (evento->type() == QEvent::PaletteChange) update();
    return QLabel::event(evento);
}

void Pillola::paintEvent(QPaintEvent* evento) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Colori::colore(colore_, Tinta::ereditata(this), 0.15));
    const qreal raggio = height() / 2.0;
    p.drawRoundedRect(QRectF(rect()), raggio, raggio);
    p.end();
    QLabel::paintEvent(evento);
}

Icona::Icona(std::string_view simbolo, QColor sfondo) : immagine_(simboloBianco(simbolo)), sfondo_(sfondo) {
    setFixedSize(28, 28);
}

Icona::Icona(QPixmap immagine) : immagine_(std::move(immagine)) { setFixedSize(28, 28); }

Icona* Icona::app(const std::optional<VoceDesktop>& voce, std::string_view simbolo) {
    if (voce && !voce->icona.empty()) {
        const QString nome = QString::fromStdString(voce->icona);
        const QIcon icona = nome.startsWith('/') ? QIcon(nome) : QIcon::fromTheme(nome);
        if (!icona.isNull()) return new Icona(icona.pixmap(28, 28));
    }
    return new Icona(simbolo, ColoriIcona::grigio);
}

void Icona::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (sfondo_) {
        p.setPen(Qt::NoPen);
        p.setBrush(*sfondo_);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    if (immagine_.isNull()) return;
    // A symbol at its own size within 18 × 18; an application's icon fills the square.
    QSizeF misura = immagine_.deviceIndependentSize();
    if (!sfondo_ || misura.width() > 18 || misura.height() > 18)
        misura = misura.scaled(sfondo_ ? QSizeF(18, 18) : QSizeF(28, 28), Qt::KeepAspectRatio);
    const QRectF dove((width() - misura.width()) / 2, (height() - misura.height()) / 2, misura.width(),
                      misura.height());
    p.drawPixmap(dove, immagine_, QRectF(immagine_.rect()));
}

Riquadro::Riquadro() : pila_(new QVBoxLayout(this)) {
    pila_->setContentsMargins(0, 0, 0, 0);
    pila_->setSpacing(0);
}

void Riquadro::aggiungi(QWidget* riga) {
    if (pila_->count() > 0) {
        // The box draws its line.
        auto* separatore = new QWidget;
        separatore->setObjectName(QStringLiteral("separatore"));
        separatore->setFixedHeight(1);
        pila_->addWidget(separatore);
    }
    pila_->addWidget(riga);
    // Rows come and go while the window is on screen: shown now, not a turn later.
    riga->show();
}

void Riquadro::svuota() {
    // A row may be emptied from its own button's click: it goes once that returns.
    while (auto* elemento = pila_->takeAt(0)) {
        if (auto* vista = elemento->widget()) {
            vista->hide();
            vista->setParent(nullptr);
            vista->deleteLater();
        }
        delete elemento;
    }
}

std::vector<QWidget*> Riquadro::righe() const {
    std::vector<QWidget*> tutte;
    for (int i = 0; i < pila_->count(); ++i)
        if (auto* vista = pila_->itemAt(i)->widget(); vista && vista->objectName() != QStringLiteral("separatore"))
            tutte.push_back(vista);
    return tutte;
}

void Riquadro::paintEvent(QPaintEvent*) {
    const QPalette palette = Tinta::ereditata(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bordo = Colori::colore(Colori::separatore, palette);
    bordo.setAlphaF(0.35f);
    p.setPen(QPen(bordo, 1));
    p.setBrush(Colori::scuro(palette) ? QColor(255, 255, 255, 14) : QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < pila_->count(); ++i) {
        auto* vista = pila_->itemAt(i)->widget();
        if (!vista || vista->objectName() != QStringLiteral("separatore")) continue;
        const QRect riga = vista->geometry();
        p.fillRect(QRect(riga.left() + 14, riga.top(), riga.width() - 28, 1), Colori::colore(Colori::separatore, palette));
    }
}

} // namespace orvanto
