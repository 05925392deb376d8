#pragma once

#include "audio/PozzoPerAudio.hpp"
#include "audio/RiproduzionePerSessione.hpp"
#include "platform/crypto/Crypto.hpp"

#include <functional>
#include <memory>

namespace orvanto {

class WorkQueue;

// What the receiver's audio controller depends on outside itself. The
// player, the clock and the queue left empty take the process's own when the
// controller is made; the sink comes from the receiver, which owns it.
struct AmbienteAudioRicevitore {
    // Default: a player with that key and its own defaults.
    std::function<std::shared_ptr<RiproduzionePerSessione>(const Crypto::SymmetricKey&)> creaRiproduzione;
    // The Wi-Fi sink on the audio port; empty: none.
    std::function<std::unique_ptr<PozzoPerAudio>()> creaPozzo;
    // Seconds, steady.
    std::function<double()> orologio;
    // The statistics timer runs.
    bool conGiro = true;
    // The main queue: the controller's timer and the player's callbacks run there.
    WorkQueue* principale = nullptr;
};

} // namespace orvanto
