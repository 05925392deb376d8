#include "foundation/ui/Tinta.hpp"

#include "foundation/ui/SimboliDiRiservaImmagine.hpp"
#include "foundation/ui/SimboliDiSistema.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <cmath>

namespace orvanto {

Tinta::Tinta(QWidget* widget) : QObject(widget), widget_(widget) {
    setObjectName(QStringLiteral("orvanto-tinta"));
    widget->installEventFilter(this);
}

Tinta& Tinta::di(QWidget* widget) {
    for (QObject* child : widget->children()) {
        if (auto* tinta = dynamic_cast<Tinta*>(child)) return *tinta;
    }
    return *new Tinta(widget);
}

void Tinta::testo(QWidget* widget, Colori::Ruolo ruolo) {
    Tinta& tinta = di(widget);
    tinta.testo_ = ruolo;
    tinta.applica();
}

void Tinta::simbolo(QWidget* widget, std::optional<Simbolo> simbolo) {
    Tinta& tinta = di(widget);
    tinta.simbolo_ = std::move(simbolo);
    tinta.applica();
}

QPalette Tinta::ereditata(const QWidget* widget) {
    if (const QWidget* parent = widget->parentWidget(); parent && !widget->isWindow())
        return parent->palette();
    return QApplication::palette(widget);
}

QPixmap Tinta::immagine(const Simbolo& simbolo, const QPalette& palette, qreal pixelRatio) {
    // The desktop's symbol first; the character of the table where there is none.
    std::optional<SimboliDiRiserva::Immagine> disegno;
    const int lato = static_cast<int>(std::ceil(simbolo.misura * pixelRatio));
    if (auto diSistema = SimboliDiSistema::immagine(simbolo.nome, lato))
        disegno = SimboliDiRiserva::Immagine{*diSistema, true, simbolo.accessibilita};
    else
        disegno = SimboliDiRiserva::immagine(simbolo.nome, simbolo.accessibilita, simbolo.misura * pixelRatio,
                                             simbolo.peso);
    if (!disegno) return {};
    QImage image = disegno->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (disegno->isTemplate) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), Colori::colore(simbolo.tinta, palette));
    }
    image.setDevicePixelRatio(pixelRatio);
    return QPixmap::fromImage(image);
}

void Tinta::applica() {
    const QPalette base = ereditata(widget_);
    if (testo_) {
        const QColor colore = Colori::colore(*testo_, base);
        // Set only when it differs: setting a palette sends another change.
        if (widget_->palette().color(QPalette::WindowText) != colore ||
            widget_->palette().color(QPalette::ButtonText) != colore) {
            QPalette palette = widget_->palette();
            palette.setColor(QPalette::WindowText, colore);
            palette.setColor(QPalette::ButtonText, colore);
            widget_->setPalette(palette);
        }
    }
    QPixmap pixmap;
    if (simbolo_) {
        pixmap = immagine(*simbolo_, base, widget_->devicePixelRatioF());
        widget_->setAccessibleName(simbolo_->accessibilita);
    }
    if (auto* label = qobject_cast<QLabel*>(widget_)) {
        if (simbolo_ || !label->pixmap().isNull()) label->setPixmap(pixmap);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget_)) {
        if (simbolo_ || !button->icon().isNull()) {
            button->setIcon(pixmap.isNull() ? QIcon() : QIcon(pixmap));
            if (!pixmap.isNull()) button->setIconSize(pixmap.deviceIndependentSize().toSize());
        }
    }
}

bool Tinta::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
        applica();
    return QObject::eventFilter(watched, event);
}

} // namespace orvanto
