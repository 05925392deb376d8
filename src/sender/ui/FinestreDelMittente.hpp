#pragma once

#include "foundation/ui/MenuCondivisi.hpp"
#include "sender/SenderEngine.hpp"

#include <functional>

// The sender engine's Ambiente with its windows: the tray item, the session
// window, modal alerts, the main menu and the About, diagnostics and guide
// windows the shell hands in.
namespace orvanto::FinestreDelMittente {

SenderEngine::Ambiente ambiente(MenuCondivisi condivisi, std::function<void()> mostraAbout = {},
                                std::function<void()> mostraGuida = {});

} // namespace orvanto::FinestreDelMittente
