#include "connector/ui/VistePannello.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/SimboliDiSistema.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QEvent>
#include <QFrame>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace orvanto {

namespace {

QPixmap simboloBianco(std::string_view nome, int lato) {
    auto immagine = SimboliDiSistema::immagine(nome, lato);
    if (!immagine) return {};
    QImage bianca = immagine->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&bianca);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(bianca.rect(), Qt::white);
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

Icona::Icona(std::string_view simbolo, QColor sfondo) : immagine_(simboloBianco(simbolo, 18)), sfondo_(sfondo) {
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
    const QSizeF misura = immagine_.deviceIndependentSize().scaled(sfondo_ ? QSizeF(18, 18) : QSizeF(28, 28),
                                                                   Qt::KeepAspectRatio);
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
        auto* separatore = new QWidget;
        separatore->setObjectName(QStringLiteral("separatore"));
        separatore->setFixedHeight(1);
        auto* linea = new QFrame;
        linea->setFrameShape(QFrame::HLine);
        linea->setFixedHeight(1);
        auto* fila = new QHBoxLayout(separatore);
        fila->setContentsMargins(14, 0, 14, 0);
        fila->addWidget(linea);
        pila_->addWidget(separatore);
    }
    pila_->addWidget(riga);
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
}

} // namespace orvanto
