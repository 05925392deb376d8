#pragma once

#include <string>

namespace orvanto {

// The veil over this machine's screens while its mouse and keyboard drive
// the other computer, with a line saying so. Called on the main queue.
class Tendina {
public:
    virtual ~Tendina() = default;

    virtual void mostra() = 0;
    virtual void scriviEtichetta(const std::string& testo) = 0;
    virtual void nascondi() = 0;
};

} // namespace orvanto
