#pragma once

#include "platform/displays/Punto.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

struct DisplayInfo;

// Pairs the pointer at the beginning of a display reconfiguration with the
// pointer after it, to tell whether the reconfiguration moved it.
struct BandiereSchermo {
    // The bits of a reconfiguration.
    static constexpr std::uint32_t inizio = 0x1;
    static constexpr std::uint32_t spostato = 0x2;
    static constexpr std::uint32_t diventatoPrincipale = 0x4;
    static constexpr std::uint32_t modalita = 0x8;
    static constexpr std::uint32_t aggiunto = 0x10;
    static constexpr std::uint32_t tolto = 0x20;
    static constexpr std::uint32_t attivato = 0x100;
    static constexpr std::uint32_t disattivato = 0x200;
    static constexpr std::uint32_t duplicazioneAccesa = 0x400;
    static constexpr std::uint32_t duplicazioneTolta = 0x800;
    static constexpr std::uint32_t formaDellaScrivania = 0x1000;

    // A beginning is paired with an end only within this many seconds.
    static constexpr double finestraAbbinamento = 5.0;

    struct Puntatore {
        Punto punto;
        // 0 when the pointer is on no monitor.
        std::uint32_t schermo = 0;
        bool operator==(const Puntatore&) const = default;
    };

    struct Esito {
        std::optional<Puntatore> prima;
        std::optional<Puntatore> ora;
        // A beginning: nothing to log yet.
        bool inizio = false;
    };

    std::optional<Puntatore> prima;
    // Monotonic seconds.
    std::optional<double> primaAlle;

    Esito aggiorna(std::uint32_t bandiere, std::optional<Puntatore> ora, double adesso);

    // The reconfiguration's log text for the display `virtuale`.
    static std::string riga(std::uint32_t virtuale, std::uint32_t bandiere, const Esito& esito,
                            std::int64_t saltate);

    // RandR tells only that something changed: the bits for `schermo` come
    // from the monitor lists before and after. The beginning bit is never
    // among them; only a change this program makes itself has one.
    static std::uint32_t bandiere(const std::vector<DisplayInfo>& prima, const std::vector<DisplayInfo>& dopo,
                                  std::uint32_t schermo);
};

} // namespace orvanto
