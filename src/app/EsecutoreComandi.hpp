#pragma once

#include "app/MasterAppDelegateServizi.hpp"
#include "connector/Comando.hpp"
#include "connector/EsitoComando.hpp"
#include "screen/DispositivoSchermo.hpp"
#include "screen/SCNomeDetto.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class MasterAppDelegate;

// Runs the commands that come from outside (links, assistants) once Comandi
// has let them through: whether one may run now, running it, and extending
// the screen onto a device named by the user. Holds the delegate weakly:
// once it is gone, commands are answered "annullato" (fattibile: nothing to
// object). Main thread only.
class EsecutoreComandi {
  public:
    // How a spoken or typed name is matched against the (nome, servizio) of
    // the screens found.
    using Cerca = std::function<SCNomeDetto::Esito(const std::string& detto, const SCNomeDetto::Candidati& candidati)>;

    EsecutoreComandi(std::weak_ptr<MasterAppDelegate> delegato, Cerca cerca);

    std::optional<EsitoComando> fattibile(Comando comando) const;
    EsitoComando esegui(Comando comando) const;
    EsitoComando estendiVerso(const std::optional<std::string>& nome) const;

    // The three, each holding a copy of this executor, for Comandi.
    MasterAppDelegateServizi::ChiusureComandi chiusure() const;

  private:
    std::optional<EsitoComando> fattibile(MasterAppDelegate& delegato, Comando comando) const;
    EsitoComando estendiDaTastiera(MasterAppDelegate& delegato) const;
    EsitoComando estendiSuNome(MasterAppDelegate& delegato, const std::string& nome) const;

    std::weak_ptr<MasterAppDelegate> delegato_;
    Cerca cerca_;
};

} // namespace orvanto
