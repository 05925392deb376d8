#pragma once

#include "audio/SceltaAudio.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// The permission to record the system's sound, as the audio policy sees it.
enum class PermessoAudio : std::uint8_t { dato, negato, nonChiesto };

// The kind of the peer device.
class DispositivoAudio {
public:
    enum Valore : std::uint8_t { mac, iphone, ipad };

    constexpr DispositivoAudio(Valore valore) : valore_(valore) {}
    constexpr operator Valore() const { return valore_; }

    // Exactly "iphone" or "ipad"; anything else is a Mac.
    static DispositivoAudio daModello(std::string_view modello);
    // The localisation key of the option "on the other device".
    const char* chiaveAltro() const;

private:
    Valore valore_;
};

// What the device window shows for the audio choice.
struct StatoAudio {
    class Nota {
    public:
        enum Valore : std::uint8_t { macos, vecchioAltro, vecchioIPhone, vecchioIPad, attivo };

        constexpr Nota(Valore valore) : valore_(valore) {}
        constexpr operator Valore() const { return valore_; }

        // The localisation key of the note's text.
        std::string chiave() const;

    private:
        Valore valore_;
    };

    bool attivo = false;
    SceltaAudio mostrata = SceltaAudio::questoMac;
    std::optional<Nota> nota;
    bool pallino = false;

    // `audioAdatto`: this machine can capture its sound at all.
    static StatoAudio calcola(DispositivoAudio dispositivo, bool audioAdatto, bool altroSuonaAudio,
                              PermessoAudio permesso, bool sceltaAltroMac);

    bool operator==(const StatoAudio&) const = default;
};

} // namespace orvanto
