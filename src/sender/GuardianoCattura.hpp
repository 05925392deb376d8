#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The rules of the watchdog of a capture that starts and then delivers
// nothing: how long to wait, what to do about it, whether the machine
// slept meanwhile, and the texts of its lines. No state, no timers: the
// sender engine drives the cycle. Any thread may call.
namespace orvanto::GuardianoCattura {

enum class Fase { primoFlusso, dopoIlRiavvio };

enum class Motivo { bloccato, altroUtente, schermoSpento, stop };
std::string_view testo(Motivo motivo);

struct Condizioni {
    bool bloccato = false;
    bool utenteDavanti = true;
    bool schermoSveglio = true;

    static constexpr Condizioni normali() { return {false, true, true}; }
    std::optional<Motivo> motivo() const;
    friend bool operator==(const Condizioni&, const Condizioni&) = default;
};

struct Azione {
    enum class Caso { rimanda, finito, riavvia, errore };
    Caso caso;
    // Only for rimanda.
    std::optional<Motivo> motivo;

    static Azione rimanda(Motivo motivo) { return {Caso::rimanda, motivo}; }
    static Azione finito() { return {Caso::finito, std::nullopt}; }
    static Azione riavvia() { return {Caso::riavvia, std::nullopt}; }
    static Azione errore() { return {Caso::errore, std::nullopt}; }
    friend bool operator==(const Azione&, const Azione&) = default;
};

// Two readings in nanoseconds: `continuo` keeps counting while the machine
// sleeps (CLOCK_BOOTTIME), `sveglio` stops (CLOCK_MONOTONIC).
struct Orologi {
    std::uint64_t continuo = 0;
    std::uint64_t sveglio = 0;

    static Orologi adesso();
    // Whether, since `riferimento`, the machine slept more than `soglia` seconds.
    bool dormitoDa(const Orologi& riferimento, double soglia) const;
    friend bool operator==(const Orologi&, const Orologi&) = default;
};

inline constexpr double attesaPrimoFlusso = 7.0;
inline constexpr double attesaDopoIlRiavvio = 10.0;
inline constexpr double sogliaSonno = 1.0;
// How long the sender engine lets a restart of the capture take.
inline constexpr double attesaRiavvio = 10.0;
inline constexpr std::string_view dettaglioRiavvio = "nessun campione nei primi 7 s: flusso riavviato";
inline constexpr std::string_view testoRiavvioNonTornato = "   il riavvio della cattura non è tornato in 10 s";
inline constexpr std::string_view dettaglioRiavvioNonTornato = "il riavvio del flusso non è tornato";

double attesa(Fase fase);
Azione decidi(std::int64_t campioni, Fase fase, const Condizioni& inizio, const Condizioni& adesso, bool dormito);

std::string testoRimando(Motivo motivo, Fase fase);
std::string descrizioneSchermo(std::optional<std::int64_t> larghezza, std::optional<std::int64_t> altezza,
                               bool addormentato, bool duplicato);
std::string testoMuta(std::string_view descrizione, bool permesso);
std::string testoRipresa(std::int64_t millisecondi);
std::string testoAncoraMuta(double secondi);
std::string dettaglioAncoraMuta(double secondi);

} // namespace orvanto::GuardianoCattura
