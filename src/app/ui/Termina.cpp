#include "app/ui/Termina.hpp"

#include "app/ChiusureGlobali.hpp"

#include <QCoreApplication>

namespace orvanto {

void termina() {
    if (terminaApplicazione) {
        terminaApplicazione();
    } else {
        QCoreApplication::quit();
    }
}

} // namespace orvanto
