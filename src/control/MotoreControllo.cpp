#include "control/MotoreControllo.hpp"

#include "platform/log/Log.hpp"

#include <string>

namespace orvanto {

namespace {
void scrivi(std::string_view membro) { Log::line("Orvanto", "MotoreControllo." + std::string(membro) + ": non ancora disponibile"); }
} // namespace

MotoreControllo& MotoreControllo::condiviso() {
    static MotoreControllo motore;
    return motore;
}

void MotoreControllo::avviaVedetta() { scrivi("avviaVedetta"); }
void MotoreControllo::caricaBordo() {}
bool MotoreControllo::diLa() const { return false; }
bool MotoreControllo::inSessione() const { return false; }
void MotoreControllo::riprendiCursore() {}
void MotoreControllo::riprendiDopoSchermo() {}
std::optional<MotoreControllo::Sessione> MotoreControllo::sessioneAttuale() const { return std::nullopt; }
void MotoreControllo::sospendiPerSchermo() {}
void MotoreControllo::spegni() { scrivi("spegni"); }
void MotoreControllo::stacca(const std::string&) { scrivi("stacca"); }

} // namespace orvanto
