#pragma once

#include "foundation/stream/ResocontoAudio.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanto {

// The counters of an audio sender, for its owner's status line.
struct ContiInvioAudio {
    std::int64_t inviati = 0;
    std::int64_t scartatiRete = 0;
    std::int32_t ultimoErrore = 0;
    std::int64_t campioniScartati = 0;
    std::int64_t attesePerSerratura = 0;
    std::int64_t campioniFuoriSessione = 0;
    std::int64_t resocontiValidi = 0;
    std::int64_t resocontiNonSuono = 0;
    std::int64_t resocontiFine = 0;
    std::int64_t resocontiRifiutati = 0;
    std::optional<ResocontoAudio> ultimoResoconto;
    bool operator==(const ContiInvioAudio&) const = default;
};

// What the session's audio policy needs of a sender: it opens it towards the
// receiver, pushes the captured sound into it from the capture's real-time
// thread, and reads whether the other side plays.
class InvioPerSessione {
public:
    virtual ~InvioPerSessione() = default;

    // The local output's volume (0...1) and mute that every packet carries.
    virtual float volume() const = 0;
    virtual void volume(float volume) = 0;
    virtual bool muto() const = 0;
    virtual void muto(bool muto) = 0;
    virtual bool altroSuona() const = 0;
    virtual ContiInvioAudio conti() const = 0;
    // Throws ErroreAudio. `da` is the local address to leave from.
    virtual void apri(const std::string& verso, std::uint16_t porta, const std::optional<std::string>& da) = 0;
    virtual void chiudi() = 0;
    // Real-time safe: never waits, never allocates.
    virtual void spingi(const float* sinistro, const float* destro, int quanti) = 0;
};

} // namespace orvanto
