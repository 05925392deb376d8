#include "control/ui/PCPermessoTendinaController.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/Caratteri.hpp"

#include <QPushButton>

#include <algorithm>

namespace orvanto {

PCPermessoTendinaController::PCPermessoTendinaController(std::function<void()> apri)
    : PCPermessoTendinaController("rolepicker.control.perm.title", "rolepicker.control.perm.body",
                                  "rolepicker.control.perm.open", std::move(apri)) {}

PCPermessoTendinaController::PCPermessoTendinaController(std::string chiaveTitolo, std::string chiaveCorpo,
                                                         std::string chiavePulsante,
                                                         std::function<void()> apri)
    : Tendina(std::move(chiaveTitolo), std::move(chiaveCorpo), "exclamationmark.triangle.fill",
              Colori::rosso),
      apri_(std::move(apri)), chiavePulsante_(std::move(chiavePulsante)) {
    // Without a button key the popover only explains: nothing here gives the permission.
    if (!chiavePulsante_.empty()) {
        auto* pulsante = new QPushButton(QString::fromStdString(L10n::text(chiavePulsante_)), this);
        pulsante->setObjectName(QStringLiteral("pulsante"));
        pulsante->setFont(Caratteri::sistema(11.5));
        pulsante->setAutoDefault(false);
        connect(pulsante, &QPushButton::clicked, this, [this] { premuto(); });
        sottoIlCorpo(pulsante);
        setMinimumHeight(128);
    }
    // Its width, or more where the title needs it at the desktop's font.
    setMinimumWidth(300);
    setMaximumWidth(std::max(300, minimumSizeHint().width()));
}

void PCPermessoTendinaController::premuto() {
    if (apri_) apri_();
}

} // namespace orvanto
