#include "audio/SceltaAudio.hpp"

#include "platform/defaults/Defaults.hpp"

namespace orvanto {

std::optional<SceltaAudio> SceltaAudio::daTesto(std::string_view testo) {
    if (testo == "questoMac") return SceltaAudio{questoMac};
    if (testo == "altroMac") return SceltaAudio{altroMac};
    return std::nullopt;
}

const char* SceltaAudio::testo() const {
    return valore_ == altroMac ? "altroMac" : "questoMac";
}

std::string SceltaAudio::chiave(std::string_view dispositivo) {
    return "virtualDisplay.audio." + Defaults::percentEncoded(dispositivo);
}

SceltaAudio SceltaAudio::suonaSullAltroMac(std::string_view dispositivo) {
    const auto salvata = Defaults::standard().string(chiave(dispositivo));
    return salvata == "altroMac" ? altroMac : questoMac;
}

void SceltaAudio::salva(SceltaAudio scelta, std::string_view dispositivo) {
    Defaults::standard().set(chiave(dispositivo), scelta.testo());
}

} // namespace orvanto
