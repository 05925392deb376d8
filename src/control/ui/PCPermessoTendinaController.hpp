#pragma once

#include "foundation/ui/LockdownTendina.hpp"

#include <functional>
#include <string>

class QPushButton;

namespace orvanto {

// The popover of a missing permission: the explanation of Lockdown's
// popovers with a red warning sign, and one button that leads to where the
// permission is given (none for an empty button key). Its press runs `apri`
// and closes nothing: the host's `apri` closes the popover before it acts. Presented with
// Lockdown::Aiutante::mostra, one popover at a time in the application.
class PCPermessoTendinaController : public Lockdown::Tendina {
  public:
    // The control row's keys: the permission to send input events.
    explicit PCPermessoTendinaController(std::function<void()> apri);
    PCPermessoTendinaController(std::string chiaveTitolo, std::string chiaveCorpo, std::string chiavePulsante,
                                std::function<void()> apri);

    const std::string& chiavePulsante() const { return chiavePulsante_; }
    void premuto();

  private:
    std::function<void()> apri_;
    std::string chiavePulsante_;
};

} // namespace orvanto
