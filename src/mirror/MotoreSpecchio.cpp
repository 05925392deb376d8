#include "mirror/MotoreSpecchio.hpp"

#include "foundation/Testo.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Log.hpp"

#include <string>
#include <variant>

namespace orvanto {

namespace {

void scrivi(std::string_view membro) { Log::line("Orvanto", "MotoreSpecchio." + std::string(membro) + ": non ancora disponibile"); }

// The name is encoded so that no device's name reaches another key.
std::string chiave(std::string_view base, const std::string& nome) { return std::string(base) + Defaults::percentEncoded(nome); }

void registra(std::string_view impostazione, const std::string& nome, const std::string& valore) {
    Log::line("Orvanto", "MotoreSpecchio." + std::string(impostazione) + " " + Testo::perMostrare(nome) + ": " + valore);
}

} // namespace

MotoreSpecchio& MotoreSpecchio::condiviso() {
    static MotoreSpecchio motore;
    return motore;
}

void MotoreSpecchio::avvia() { scrivi("avvia"); }
void MotoreSpecchio::chiudiTutti() { scrivi("chiudiTutti"); }
void MotoreSpecchio::pausaPerMonitor() {}
void MotoreSpecchio::riprendiDopoMonitor() {}

bool MotoreSpecchio::automatico(const std::string& nome) const {
    return Defaults::standard().boolean(chiave("specchio.automatico.", nome));
}

double MotoreSpecchio::grandezza(const std::string& nome) const {
    const auto valore = Defaults::standard().object(chiave("specchio.grandezza.", nome));
    if (valore) {
        if (const auto* reale = std::get_if<double>(&*valore)) return *reale;
        if (const auto* intero = std::get_if<std::int64_t>(&*valore)) return static_cast<double>(*intero);
    }
    return 0.85;
}

bool MotoreSpecchio::muto(const std::string& nome) const {
    return Defaults::standard().boolean(chiave("specchio.muto.", nome));
}

void MotoreSpecchio::impostaAutomatico(bool valore, const std::string& nome) {
    Defaults::standard().set(chiave("specchio.automatico.", nome), valore);
    registra("automatico", nome, valore ? "true" : "false");
    cambiato();
}

void MotoreSpecchio::impostaGrandezza(const std::string& nome, double valore) {
    Defaults::standard().set(chiave("specchio.grandezza.", nome), valore);
    registra("grandezza", nome, std::to_string(valore));
    cambiato();
}

void MotoreSpecchio::impostaMuto(bool valore, const std::string& nome) {
    Defaults::standard().set(chiave("specchio.muto.", nome), valore);
    registra("muto", nome, valore ? "true" : "false");
    cambiato();
}

void MotoreSpecchio::cambiato() {
    // A copy: an observer may add or remove entries while being called.
    const auto osservatori = suCambiamento;
    for (const auto& [chiave, osservatore] : osservatori)
        if (osservatore) osservatore();
}

} // namespace orvanto
