#include "audio/StatoAudio.hpp"

namespace orvanto {

DispositivoAudio DispositivoAudio::daModello(std::string_view modello) {
    if (modello == "iphone") return iphone;
    if (modello == "ipad") return ipad;
    return mac;
}

const char* DispositivoAudio::chiaveAltro() const {
    switch (valore_) {
    case iphone:
        return "sc.disp.audio.altro.iphone";
    case ipad:
        return "sc.disp.audio.altro.ipad";
    case mac:
        break;
    }
    return "sc.disp.audio.altro";
}

std::string StatoAudio::Nota::chiave() const {
    const char* nome = "attivo";
    switch (valore_) {
    case macos:
        nome = "macos";
        break;
    case vecchioAltro:
        nome = "vecchioAltro";
        break;
    case vecchioIPhone:
        nome = "vecchioIPhone";
        break;
    case vecchioIPad:
        nome = "vecchioIPad";
        break;
    case attivo:
        break;
    }
    return std::string("sc.disp.audio.nota.") + nome;
}

StatoAudio StatoAudio::calcola(DispositivoAudio dispositivo, bool audioAdatto, bool altroSuonaAudio,
                               PermessoAudio permesso, bool sceltaAltroMac) {
    if (!audioAdatto) return {false, SceltaAudio::questoMac, Nota::macos, false};
    if (!altroSuonaAudio) {
        const Nota vecchio = dispositivo == DispositivoAudio::iphone ? Nota::vecchioIPhone
                             : dispositivo == DispositivoAudio::ipad ? Nota::vecchioIPad
                                                                     : Nota::vecchioAltro;
        return {false, SceltaAudio::questoMac, vecchio, false};
    }
    if (permesso == PermessoAudio::negato) return {true, SceltaAudio::questoMac, std::nullopt, true};
    if (sceltaAltroMac) return {true, SceltaAudio::altroMac, Nota::attivo, false};
    return {true, SceltaAudio::questoMac, std::nullopt, false};
}

} // namespace orvanto
