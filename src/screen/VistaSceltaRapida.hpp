#pragma once

#include "screen/DispositivoSchermo.hpp"
#include "screen/MotoreSchermo.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// What the quick picker of screens shows for one moment of the screen
// engine: status line, empty state, and whether Extend may be pressed.
struct VistaSceltaRapida {
    enum class Colore : std::uint8_t { secondario, arancione, rosso };

    // The engine as the picker reads it.
    struct Foto {
        StatoSchermo stato;
        std::vector<DispositivoSchermo> trovati;
        std::optional<MotoreSchermo::Avviso> avviso;
        bool inSessione = false;
        bool reteLocaleNegata = false;
        bool puoEstendere = false;
        std::string testoStato;              // the engine's own, for inUso
        std::string descrizioneCollegamenti;

        static Foto di(const MotoreSchermo& motore);
    };

    std::string stato;
    Colore coloreStato = Colore::secondario;
    bool elenco = false;                 // the list shows, not the empty state
    std::optional<std::string> vuoto = std::nullopt; // the empty state's new text; none keeps the one shown
    bool accendi = false;                // the switch-on button
    bool rotella = false;                // the spinner shows and spins
    bool estendiAmmesso = false;         // Extend may be pressed once a row is selected
    std::optional<std::string> suggerimentoEstendi = std::nullopt;
    std::string annulla;                 // the cancel button's title
    bool chiudi = false;                 // this computer extends: the picker's work is done

    static VistaSceltaRapida per(const Foto& foto);

    bool operator==(const VistaSceltaRapida&) const = default;
};

// Which row of the picker is selected, and when Extend is enabled.
struct SelezioneSceltaRapida {
    // The first row whose `servizio` is `servizio`.
    static std::optional<int> riga(const std::vector<DispositivoSchermo>& trovati, const std::string& servizio);
    // The first row named `ultimo` (the remembered last choice), else the
    // first row; none without rows.
    static std::optional<int> ultima(const std::vector<DispositivoSchermo>& trovati,
                                     const std::optional<std::string>& ultimo);
    // After the list was refreshed: the device selected before, wherever it
    // moved, else the remembered one or the first.
    static std::optional<int> dopoAggiornamento(const std::vector<DispositivoSchermo>& trovati,
                                                const std::optional<std::string>& servizioPrima,
                                                const std::optional<std::string>& ultimo);
    // Extend after a refresh: allowed by the state and a row selected.
    static bool estendiDopoAggiornamento(const VistaSceltaRapida& vista, std::optional<int> riga, std::size_t righe);
    // Extend after the user moved the selection: only while listening.
    static bool estendiDopoSelezione(const VistaSceltaRapida::Foto& foto, std::optional<int> riga);
};

} // namespace orvanto
