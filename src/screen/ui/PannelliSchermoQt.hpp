#pragma once

// Puts the screen feature's floating panels on the desktop: the bar and the
// notice are drawn with Qt, the connection steps read the shared screen
// engine, and the panels close before the application object goes.
// Needs the QApplication; once, at launch.
namespace orvanto::PannelliSchermo {

void installaSulDesktop();

} // namespace orvanto::PannelliSchermo
