#pragma once

#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/Colori.hpp"

#include <string>
#include <string_view>

namespace orvanto::Lockdown {

inline constexpr std::string_view chiaveTitoloPredefinita = "lockdown.popover.title";
inline constexpr std::string_view chiaveCorpoPredefinita = "lockdown.popover.body";
inline constexpr Colori::Ruolo tintaPredefinita = Colori::rosso;

// The padlock placed beside a setting that is locked: pressing it explains
// why, in the shared popover.
class Lucchetto : public PulsanteSimbolo {
    Q_OBJECT

  public:
    Lucchetto(std::string chiaveTitolo, std::string chiaveCorpo, Colori::Ruolo tinta);

    const std::string& chiaveTitolo() const { return chiaveTitolo_; }
    const std::string& chiaveCorpo() const { return chiaveCorpo_; }
    Colori::Ruolo tinta() const { return tinta_; }

  private:
    std::string chiaveTitolo_;
    std::string chiaveCorpo_;
    Colori::Ruolo tinta_;
};

// The buttons below have no parent: the layout they are added to owns them.

// A padlock for a setting that Lockdown turns off; its owner shows it while
// Lockdown is on and follows Lockdown::cambiata.
Lucchetto* lucchetto(std::string_view chiaveTitolo = chiaveTitoloPredefinita,
                     std::string_view chiaveCorpo = chiaveCorpoPredefinita,
                     Colori::Ruolo tinta = tintaPredefinita);
// A neutral padlock, hidden, for a setting locked for another reason.
Lucchetto* lucchettoNascosto(std::string_view chiaveTitolo, std::string_view chiaveCorpo);
// The banner's info button: what Lockdown is.
PulsanteSimbolo* pulsanteInfo();

} // namespace orvanto::Lockdown
