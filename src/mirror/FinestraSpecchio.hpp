#pragma once

#include "mirror/DispositivoUSB.hpp"

#include <functional>
#include <string>

namespace orvanto {

// A device's mirror window, as the engine drives it.
class FinestraSpecchio {
public:
    virtual ~FinestraSpecchio() = default;

    // Centred, shifted `spostamento` points right and down.
    virtual void mostra(double spostamento) = 0;
    virtual void portaDavanti() = 0;
    // The device is back, maybe under a new id.
    virtual void riprendi(const DispositivoUSB& dispositivo) = 0;
    // The device left; the window stays and waits for it.
    virtual void dispositivoSparito() = 0;
    // The device's size or sound setting changed.
    virtual void applicaImpostazioni() = 0;
    // Does nothing when closed already.
    virtual void chiudi() = 0;
    // The name of the device it shows now.
    virtual std::string nome() const = 0;

    // The user closed it.
    std::function<void()> suChiusura;
    // A ghost suspected (true, after that many seconds without pictures) or
    // over (false).
    std::function<void(bool fantasma, int secondi)> suFantasma;
};

} // namespace orvanto
