#pragma once

#include <functional>

namespace orvanto {

// The receiver-only edition's runtime. Not built yet: its start-up copies
// nothing and lets the launch go on; its window never shows.
class Tindro {
public:
    static Tindro& condiviso();

    virtual ~Tindro() = default;

    virtual void avvia(const std::function<void(bool avanti)>& completamento);
    virtual void costruisciFinestra();
    virtual void espelliChiavetta();
    virtual void mostraFinestra();
};

} // namespace orvanto
