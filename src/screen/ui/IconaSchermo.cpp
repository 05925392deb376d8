#include "screen/ui/IconaSchermo.hpp"

#include "foundation/ui/Tinta.hpp"
#include "screen/ui/SCRigaDispositivo.hpp"

#include <QEvent>

namespace orvanto {

IconaSchermo::IconaSchermo(std::string simbolo, const QString& accessibilita) : simbolo_(std::move(simbolo)) {
    setFixedSize(28, 24);
    setAlignment(Qt::AlignCenter);
    setAccessibleName(accessibilita);
    disegna();
}

void IconaSchermo::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) disegna();
}

void IconaSchermo::disegna() {
    QPalette tinta = palette();
    tinta.setColor(QPalette::WindowText, coloreIconaSchermo(palette()));
    setPixmap(Tinta::immagine(Simbolo{simbolo_, 24, QFont::Normal, Colori::etichetta, {}}, tinta,
                              devicePixelRatioF()));
}

} // namespace orvanto
