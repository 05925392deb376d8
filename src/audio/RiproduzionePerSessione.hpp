#pragma once

#include "audio/CuscinettoAudio.hpp"

#include <cstdint>
#include <functional>

namespace orvanto {

class WorkQueue;

// The player's counters as one snapshot. The network's (`validi` to
// `porta`) last for the life of the player, across stops and starts.
struct ContiRiproduzione {
    std::int64_t validi = 0;
    std::int64_t rifiutati = 0;
    std::int64_t ripetuti = 0;
    std::int64_t resocontiInviati = 0;
    std::uint64_t ultimoContatore = 0;
    std::uint64_t persiInRete = 0;
    std::uint16_t porta = 0;
    bool motoreAcceso = false;
    int motoriFatti = 0;
    int motoriNati = 0;
    int motoriSpenti = 0;
    CuscinettoAudio::Conti cuscinetto;
    double riempimentoMedioMs = 0;
    int bersaglioMs = 0;
    int giriSenzaPosta = 0;
    int giriStrani = 0;
    int traboccati = 0;
    int usciteSenzaFormato = 0;
};

// How the receiver's audio controller drives the player of one session.
class RiproduzionePerSessione {
public:
    using Richiamo = std::function<void()>;

    virtual ~RiproduzionePerSessione() = default;

    // Good packets started arriving, or resumed after a quiet spell.
    virtual Richiamo suInizio() const = 0;
    virtual void suInizio(Richiamo richiamo) = 0;
    // Good packets stopped for 2 s.
    virtual Richiamo suFine() const = 0;
    virtual void suFine(Richiamo richiamo) = 0;
    // Where the two callbacks run.
    virtual WorkQueue& codaRichiami() const = 0;
    virtual void codaRichiami(WorkQueue& coda) = 0;

    virtual ContiRiproduzione conti() const = 0;
    // The port bound; throws ErroreAudio.
    virtual std::uint16_t avvia(std::uint16_t portaPreferita) = 0;
    virtual void ferma() = 0;
};

} // namespace orvanto
