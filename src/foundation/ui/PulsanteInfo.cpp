#include "foundation/ui/PulsanteInfo.hpp"

#include "foundation/ui/LockdownAiutante.hpp"
#include "foundation/L10n.hpp"

namespace orvanto {

PulsanteInfo::PulsanteInfo(std::string chiaveTitolo, std::string chiaveCorpo, std::string simbolo,
                           Colori::Ruolo tinta, QWidget* parent)
    : PulsanteSimbolo(
          Simbolo{simbolo, 13, QFont::Normal, tinta, QString::fromStdString(L10n::text(chiaveTitolo))},
          QString::fromStdString(L10n::text(chiaveTitolo)), parent),
      chiaveTitolo_(std::move(chiaveTitolo)), chiaveCorpo_(std::move(chiaveCorpo)),
      simbolo_(std::move(simbolo)) {
    QObject::connect(this, &QPushButton::clicked, this, [this] { premuto(); });
}

void PulsanteInfo::premuto() {
    Lockdown::Aiutante::condiviso().mostra(
        this, std::make_unique<Lockdown::Tendina>(chiaveTitolo_, chiaveCorpo_, simbolo_, Colori::accento));
}

} // namespace orvanto
