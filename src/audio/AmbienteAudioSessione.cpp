#include "audio/AmbienteAudioSessione.hpp"

#include "audio/CatturaAudioTap.hpp"
#include "audio/CatturaDiSistema.hpp"
#include "audio/DisponibilitaAudio.hpp"
#include "audio/InvioAudio.hpp"
#include "audio/PermessoAudioDiSistema.hpp"
#include "audio/SecondiFermi.hpp"
#include "platform/dispatch/MainQueue.hpp"


namespace orvanto {

AmbienteAudioSessione AmbienteAudioSessione::predefinito() {
    AmbienteAudioSessione a;
    a.macOSAdatto = &audioDiSistemaDisponibile;
    a.permesso = &PermessoAudioDiSistema::permesso;
    a.ricordaSuonoVisto = &PermessoAudioDiSistema::ricordaSuonoVisto;
    a.rigaPermesso = &PermessoAudioDiSistema::riga;
    a.fineSessione = &PermessoAudioDiSistema::nuovaSessione;
    a.scelta = [](const std::string& dispositivo) { return SceltaAudio::suonaSullAltroMac(dispositivo); };
    a.creaCattura = []() -> std::shared_ptr<CatturaPerSessione> {
        return std::make_shared<CatturaDiSistema>(CatturaAudioTap::crea());
    };
    a.creaInvio = [](const Crypto::SymmetricKey& chiave) -> std::shared_ptr<InvioPerSessione> {
        return std::make_shared<InvioAudio>(chiave);
    };
    a.orologio = &secondiFermi;
    a.conGiro = true;
    a.duplicazioneInCorso = [] { return gancioDuplicazione && gancioDuplicazione(); };
    a.principale = &MainQueue::shared();
    return a;
}

} // namespace orvanto
