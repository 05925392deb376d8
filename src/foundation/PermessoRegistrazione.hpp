#pragma once

// Whether this process may record the screen. On X11 any client of the
// server may read its screen, so the permission is the reachability of the
// X server named by DISPLAY; there is nothing to ask the user.
namespace orvanto::PermessoRegistrazione {

bool verifica();
// The same check: X11 has no prompt to show.
bool richiedi();

} // namespace orvanto::PermessoRegistrazione
