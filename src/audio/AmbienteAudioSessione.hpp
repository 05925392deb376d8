#pragma once

#include "audio/CatturaPerSessione.hpp"
#include "audio/InvioPerSessione.hpp"
#include "audio/SceltaAudio.hpp"
#include "audio/StatoAudio.hpp"
#include "platform/crypto/Crypto.hpp"

#include <functional>
#include <memory>
#include <string>

namespace orvanto {

class WorkQueue;

// Whether an iPhone or iPad is being mirrored on this machine. Replaced by
// the mirroring engine when it is made; read and written on the main
// thread, always through here, never copied.
inline std::function<bool()> gancioDuplicazione = [] { return false; };

// Everything the session's audio policy depends on outside itself.
struct AmbienteAudioSessione {
    // This machine can capture its system sound now: a sound server may come
    // up, or go, during a session.
    std::function<bool()> macOSAdatto = [] { return false; };
    std::function<PermessoAudio()> permesso;
    std::function<void()> ricordaSuonoVisto;
    std::function<std::string()> rigaPermesso;
    std::function<void()> fineSessione;
    std::function<SceltaAudio(const std::string& dispositivo)> scelta;
    // None where capture does not exist.
    std::function<std::shared_ptr<CatturaPerSessione>()> creaCattura;
    std::function<std::shared_ptr<InvioPerSessione>(const Crypto::SymmetricKey&)> creaInvio;
    // Seconds, steady.
    std::function<double()> orologio;
    // The policy runs its own timer.
    bool conGiro = true;
    std::function<bool()> duplicazioneInCorso;
    // The main queue: the policy's timer and every completion run there.
    WorkQueue* principale = nullptr;
    // Where captures start and stop; none: the process-wide codaCatture().
    WorkQueue* catture = nullptr;

    // The application's.
    static AmbienteAudioSessione predefinito();
};

} // namespace orvanto
