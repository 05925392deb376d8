#include "screen/ui/PannelliSchermoQt.hpp"

#include "platform/displays/Displays.hpp"
#include "platform/xsettings/XSettings.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/MovimentoRidotto.hpp"
#include "screen/PannelliSchermo.hpp"
#include "screen/PassiCollegamento.hpp"
#include "screen/ui/VistaAvvisoQt.hpp"
#include "screen/ui/VistaBarraQt.hpp"

#include <QCoreApplication>

namespace orvanto::PannelliSchermo {

void installaSulDesktop() {
    creaVistaBarra = [] {
        return std::make_unique<VistaBarraQt>([]() -> std::vector<DisplayInfo> {
            // Without an X server (offscreen) the screens go unnumbered: the
            // bar then avoids none.
            try {
                return Displays::shared().list();
            } catch (const DisplaysError&) {
                return {};
            }
        });
    };
    creaVistaAvviso = [] { return std::make_unique<VistaAvvisoQt>(); };
    PassiCollegamento::motore = [] { return &MotoreSchermo::condiviso(); };
    // Asked afresh at every glide and fade, so that a change on the desktop
    // counts from the next one.
    MovimentoRidotto::chiesto = [] {
        static XSettings desktop;
        return desktop.movimentoRidotto();
    };
    if (!QCoreApplication::instance()) return;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        chiudiTutto();
        barra.reset();
        avviso.reset();
        creaVistaBarra = nullptr;
        creaVistaAvviso = nullptr;
    });
}

} // namespace orvanto::PannelliSchermo
