#include "foundation/ui/ChiusuraPropria.hpp"

#include <QVariant>
#include <QWidget>

namespace orvanto {

namespace {
constexpr const char* proprieta = "orvanto.chiusuraPropria";
}

void chiudiDaSola(QWidget& finestra) {
    finestra.setProperty(proprieta, true);
    finestra.close();
    finestra.setProperty(proprieta, QVariant());
}

bool siChiudeDaSola(const QObject& finestra) {
    return finestra.property(proprieta).toBool();
}

} // namespace orvanto
