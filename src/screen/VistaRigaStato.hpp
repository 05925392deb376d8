#pragma once

#include "foundation/network/TipoCollegamento.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/TintaSchermo.hpp"

#include <optional>
#include <string>
#include <variant>

namespace orvanto {

// What the screen window's status row shows, from the engine and the
// requester whose request waits for this computer's answer.
struct VistaRigaStato {
    struct Punto {
        TintaSchermo tinta;
        bool alone = false;
        bool operator==(const Punto&) const = default;
    };
    struct Simbolo {
        std::string nome;
        TintaSchermo tinta;
        bool operator==(const Simbolo&) const = default;
    };

    // Everything of the engine the row reads, taken at once.
    struct Foto {
        StatoSchermo stato;
        std::size_t trovati = 0;
        bool cifreInVista = false;
        std::optional<TipoCollegamento> stradaSessione;
        bool lockdown = false;
        bool wifiAmmesso = false;
        bool reteLocaleNegata = false;
        std::string descrizioneCollegamenti;
        std::optional<MotoreSchermo::Avviso> avviso;
        bool inSessione = false;
        std::optional<std::string> richiedente;

        static Foto di(const MotoreSchermo& motore, bool lockdown, std::optional<std::string> richiedente);
    };

    std::variant<Punto, Simbolo> indicatore = Punto{TintaSchermo::terziaria};
    // None: the caption is hidden.
    std::optional<std::string> ruolo;
    std::string soggetto;
    // The subject in the body's plain font (13 points, regular) rather than
    // the subject's own.
    bool soggettoSemplice = false;
    TintaSchermo tintaSoggetto = TintaSchermo::primaria;
    std::optional<std::string> suggerimento;
    // The action button's title; none hides it.
    std::optional<std::string> azione;

    static VistaRigaStato di(const Foto& foto);

    bool operator==(const VistaRigaStato&) const = default;
};

} // namespace orvanto
