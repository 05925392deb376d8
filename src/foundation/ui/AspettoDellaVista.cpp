#include "foundation/ui/AspettoDellaVista.hpp"

#include <QWidget>

namespace orvanto {

void eseguiConAspettoDellaVista(const QWidget& vista, const std::function<void(const QPalette&)>& disegno) {
    disegno(vista.palette());
}

} // namespace orvanto
