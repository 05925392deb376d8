#include "foundation/ui/LockdownLucchetto.hpp"

#include "foundation/ui/LockdownAiutante.hpp"
#include "foundation/L10n.hpp"

namespace orvanto::Lockdown {
namespace {

QString qt(const std::string& testo) {
    return QString::fromStdString(testo);
}

} // namespace

Lucchetto::Lucchetto(std::string chiaveTitolo, std::string chiaveCorpo, Colori::Ruolo tinta)
    : PulsanteSimbolo(Simbolo{"lock.fill", 12, QFont::DemiBold, tinta, qt(L10n::text("lockdown.name"))},
                      qt(L10n::text(chiaveTitolo))),
      chiaveTitolo_(std::move(chiaveTitolo)), chiaveCorpo_(std::move(chiaveCorpo)), tinta_(tinta) {
    QObject::connect(this, &QPushButton::clicked, this, [this] { Aiutante::condiviso().premuto(this); });
}

Lucchetto* lucchetto(std::string_view chiaveTitolo, std::string_view chiaveCorpo, Colori::Ruolo tinta) {
    return new Lucchetto(std::string(chiaveTitolo), std::string(chiaveCorpo), tinta);
}

Lucchetto* lucchettoNascosto(std::string_view chiaveTitolo, std::string_view chiaveCorpo) {
    auto* pulsante = new Lucchetto(std::string(chiaveTitolo), std::string(chiaveCorpo), Colori::etichetta);
    Tinta::simbolo(
        pulsante, Simbolo{"lock.fill", 12, QFont::DemiBold, Colori::etichetta, qt(L10n::text(chiaveTitolo))});
    pulsante->hide();
    return pulsante;
}

PulsanteSimbolo* pulsanteInfo() {
    auto* pulsante =
        new PulsanteSimbolo(Simbolo{"info.circle", 13, QFont::Normal, Colori::etichettaSecondaria,
                                    qt(L10n::text("lockdown.info.title"))},
                            qt(L10n::text("lockdown.info.title")));
    QObject::connect(pulsante, &QPushButton::clicked, pulsante,
                     [pulsante] { Aiutante::condiviso().premutaInfo(pulsante); });
    return pulsante;
}

} // namespace orvanto::Lockdown
