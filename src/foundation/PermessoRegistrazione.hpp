#pragma once

namespace orvanto {
class Displays;
}

// Whether this process may record the screen. On X11 any client of the
// server may read its screen, so the permission is whether the X server
// answers on the connection that the displays layer holds (DISPLAY's, one
// for the process); there is nothing to ask the user.
namespace orvanto::PermessoRegistrazione {

bool verifica();
bool verifica(Displays& displays);
// The same check: X11 has no prompt to show.
bool richiedi();
bool richiedi(Displays& displays);

} // namespace orvanto::PermessoRegistrazione
