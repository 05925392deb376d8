#pragma once

#include <functional>

// Application-wide openers through which menus and lower layers reach the
// shell's windows without knowing who builds them. The launch fills them
// once; each is empty until then (and stays empty in the receiver-only
// edition), read at the moment of use, on the main thread only.
namespace orvanto {

// Opens the guide at its default page.
inline std::function<void()> apriGuidaGlobale;
// Opens the guide at a section, given as GDSection's raw value.
inline std::function<void(int)> apriGuidaSezioneGlobale;
// Shows the start window while the current session stays open.
inline std::function<void()> apriFinestraPrincipale;
// Ends the application in order; the Quit entries call it, and quit the event
// loop at once while it is empty.
inline std::function<void()> terminaApplicazione;

} // namespace orvanto
