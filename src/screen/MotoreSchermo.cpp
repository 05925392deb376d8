#include "screen/MotoreSchermo.hpp"

#include "foundation/Lockdown.hpp"
#include "foundation/network/NetworkPreferences.hpp"
#include "platform/log/Log.hpp"

#include <string>

namespace orvanto {

namespace {
void scrivi(std::string_view membro) { Log::line("Orvanto", "MotoreSchermo." + std::string(membro) + ": non ancora disponibile"); }
} // namespace

MotoreSchermo& MotoreSchermo::condiviso() {
    static MotoreSchermo motore;
    return motore;
}

void MotoreSchermo::avvia() { scrivi("avvia"); }
void MotoreSchermo::altroRuoloPartito() {}
void MotoreSchermo::annullaRitorno(const std::string&) {}
std::optional<std::vector<std::uint8_t>> MotoreSchermo::chiaveAudio() const { return std::nullopt; }
void MotoreSchermo::chiudiPerUscita() { scrivi("chiudiPerUscita"); }
void MotoreSchermo::ferma() { scrivi("ferma"); }
bool MotoreSchermo::inSessione() const { return false; }
bool MotoreSchermo::prendiRicezioneDelRitorno() { return false; }
bool MotoreSchermo::puoEstendere() const { return true; }
void MotoreSchermo::ruoloFinito() {}
void MotoreSchermo::segnalaRitmo(bool, int, int) {}
std::vector<DispositivoSchermo> MotoreSchermo::trovati() const { return {}; }
std::optional<std::string> MotoreSchermo::dispositivoEsteso() const { return std::nullopt; }
std::optional<std::string> MotoreSchermo::nomeEsteso() const { return std::nullopt; }
std::optional<std::string> MotoreSchermo::chiaveEstesa() const { return std::nullopt; }
std::optional<Percorso> MotoreSchermo::percorsoEsteso() const { return std::nullopt; }
bool MotoreSchermo::wifiAmmesso() const { return NetworkPreferences::current().allowWiFi && !Lockdown::attivo(); }
void MotoreSchermo::cambiaStrada(TipoCollegamento) { scrivi("cambiaStrada"); }

} // namespace orvanto
