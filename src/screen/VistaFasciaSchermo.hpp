#pragma once

#include "screen/DispositivoSchermo.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/PulsanteRiga.hpp"
#include "screen/TintaSchermo.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// What the start window's screen row shows for the engine's state: its
// status line and dot, its list of screens, or the text in place of an
// empty list.
struct VistaFasciaSchermo {
    // Everything of the engine the row reads, taken at once.
    struct Foto {
        StatoSchermo stato;
        // The found screens and a returning device discovery has not found
        // again, in the engine's order.
        std::vector<DispositivoSchermo> elenco;
        std::optional<DispositivoSchermo> ritorno;
        std::optional<std::string> servizioInUso;
        bool inSessione = false;
        std::optional<MotoreSchermo::Avviso> avviso;
        bool reteLocaleNegata = false;
        // Why screens are not being looked for, while they cannot be.
        std::optional<std::string> ricercaFerma;
        std::optional<std::string> ultimoMonitor;
        // The engine's texts for the session in use and for the links.
        std::string testoStato;
        std::string descrizioneCollegamenti;

        static Foto di(const MotoreSchermo& motore);
    };

    struct Riga {
        DispositivoSchermo dispositivo;
        // Its name, told apart from the others of the list that share it.
        std::string nome;
        PulsanteRiga::Stato stato = PulsanteRiga::Stato::libero;
        bool ultima = false;
    };

    // The screens at the top of the list when it was last built: the list
    // goes back to its top when either is new.
    struct Cima {
        std::optional<std::string> ritorno;
        std::optional<std::string> ultimo;
        bool operator==(const Cima&) const = default;

        bool nuovaRispettoA(const Cima& prima) const;
    };

    TintaSchermo pallino = TintaSchermo::terziaria;
    std::string testo;
    TintaSchermo tintaTesto = TintaSchermo::secondaria;
    std::vector<Riga> righe;
    // The text shown in place of an empty list; none while it has rows.
    std::optional<std::string> vuoto;
    Cima cima;

    static VistaFasciaSchermo di(const Foto& foto);
};

} // namespace orvanto
