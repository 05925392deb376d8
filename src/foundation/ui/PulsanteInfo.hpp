#pragma once

#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/Colori.hpp"

#include <string>
#include <string_view>

namespace orvanto {

// The small "i" button placed beside a title: it explains the title in the
// shared popover, closing any other explanation that was open.
class PulsanteInfo : public PulsanteSimbolo {
    Q_OBJECT

  public:
    static constexpr std::string_view simboloPredefinito = "info.circle";
    static constexpr Colori::Ruolo tintaPredefinita = Colori::etichettaSecondaria;

    // The tint colours the button only; the popover's icon takes the accent.
    PulsanteInfo(std::string chiaveTitolo, std::string chiaveCorpo,
                 std::string simbolo = std::string(simboloPredefinito),
                 Colori::Ruolo tinta = tintaPredefinita, QWidget* parent = nullptr);

    const std::string& chiaveTitolo() const { return chiaveTitolo_; }
    const std::string& chiaveCorpo() const { return chiaveCorpo_; }
    const std::string& simbolo() const { return simbolo_; }

    void premuto();

  private:
    std::string chiaveTitolo_;
    std::string chiaveCorpo_;
    std::string simbolo_;
};

} // namespace orvanto
