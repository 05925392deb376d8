#include "screen/AttesaSchermo.hpp"

#include "platform/log/Log.hpp"

namespace orvanto {

AttesaSchermo& AttesaSchermo::condiviso() {
    static AttesaSchermo attesa;
    return attesa;
}

bool AttesaSchermo::inStandby() const { return false; }

void AttesaSchermo::sessioneChiusa(const std::function<void()>& continuazione) {
    if (continuazione) continuazione();
}

void AttesaSchermo::termina() { Log::line("Orvanto", "AttesaSchermo.termina: non ancora disponibile"); }

} // namespace orvanto
