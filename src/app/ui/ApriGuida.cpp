#include "app/ui/ApriGuida.hpp"

#include "app/ChiusureGlobali.hpp"
#include "guide/ui/GDWindowController.hpp"

#include <memory>

namespace orvanto {

void apriGuida() {
    if (apriGuidaGlobale) {
        apriGuidaGlobale();
        return;
    }
    static std::unique_ptr<GDWindowController> tenuta;
    auto finestra = std::make_unique<GDWindowController>();
    finestra->showWindow();
    tenuta = std::move(finestra);
}

} // namespace orvanto
