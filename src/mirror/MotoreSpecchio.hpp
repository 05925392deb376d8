#pragma once

namespace orvanto {

// Mirroring of iPhones and iPads on USB. Not built yet: no device appears.
class MotoreSpecchio {
public:
    static MotoreSpecchio& condiviso();

    virtual ~MotoreSpecchio() = default;

    virtual void avvia();
    virtual void chiudiTutti();
    virtual void pausaPerMonitor();
    virtual void riprendiDopoMonitor();
};

} // namespace orvanto
