#include "mirror/MotoreSpecchio.hpp"

#include "platform/log/Log.hpp"

#include <string>

namespace orvanto {

namespace {
void scrivi(std::string_view membro) { Log::line("Orvanto", "MotoreSpecchio." + std::string(membro) + ": non ancora disponibile"); }
} // namespace

MotoreSpecchio& MotoreSpecchio::condiviso() {
    static MotoreSpecchio motore;
    return motore;
}

void MotoreSpecchio::avvia() { scrivi("avvia"); }
void MotoreSpecchio::chiudiTutti() { scrivi("chiudiTutti"); }
void MotoreSpecchio::pausaPerMonitor() {}
void MotoreSpecchio::riprendiDopoMonitor() {}

} // namespace orvanto
