#pragma once

#include "foundation/ui/MenuCondivisi.hpp"
#include "receiver/FinestreRicevitore.hpp"

#include <memory>

namespace orvanto {

class Displays;

// The receiver engine's windows on Qt: the display window with its GL
// surface and beat, the HUD and the disconnect card above the picture, the
// self-check window and the tray icon. `condivisi` are the tray entries the
// shell shares.
std::shared_ptr<FinestreRicevitore> creaFinestreRicevitoreQt(MenuCondivisi condivisi, bool tindro,
                                                             std::shared_ptr<Displays> displays);

} // namespace orvanto
