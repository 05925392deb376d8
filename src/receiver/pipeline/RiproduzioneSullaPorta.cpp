#include "receiver/pipeline/RiproduzioneSullaPorta.hpp"

#include "audio/RiproduzioneAudio.hpp"

#include <utility>

namespace orvanto {

std::shared_ptr<RiproduzioneSullaPorta> RiproduzioneSullaPorta::crea(const Crypto::SymmetricKey& chiave,
                                                                     PortaCondivisa::Ambiente ambiente) {
    auto log = ambiente.log;
    auto porta = std::make_shared<PortaCondivisa>(std::move(ambiente));
    RiproduzioneAudio::Ambiente perAudio;
    perAudio.lega = &PortaCondivisa::legaTitolare;
    // The player's reading queue asks; the policy outlives the player.
    perAudio.respinto = [porta](const msghdr& m) { return porta->respinto(PortaCondivisa::arrivo(m)); };
    perAudio.log = std::move(log);
    auto riproduzione =
        std::make_shared<RiproduzioneAudio>(chiave, true, RiproduzioneAudio::Orologio{}, std::move(perAudio));
    return std::make_shared<RiproduzioneSullaPorta>(std::move(riproduzione), std::move(porta));
}

RiproduzioneSullaPorta::RiproduzioneSullaPorta(std::shared_ptr<RiproduzionePerSessione> riproduzione,
                                               std::shared_ptr<PortaCondivisa> porta)
    : riproduzione_(std::move(riproduzione)), porta_(std::move(porta)) {}

RiproduzioneSullaPorta::Richiamo RiproduzioneSullaPorta::suInizio() const { return riproduzione_->suInizio(); }
void RiproduzioneSullaPorta::suInizio(Richiamo richiamo) { riproduzione_->suInizio(std::move(richiamo)); }
RiproduzioneSullaPorta::Richiamo RiproduzioneSullaPorta::suFine() const { return riproduzione_->suFine(); }
void RiproduzioneSullaPorta::suFine(Richiamo richiamo) { riproduzione_->suFine(std::move(richiamo)); }
WorkQueue& RiproduzioneSullaPorta::codaRichiami() const { return riproduzione_->codaRichiami(); }
void RiproduzioneSullaPorta::codaRichiami(WorkQueue& coda) { riproduzione_->codaRichiami(coda); }
ContiRiproduzione RiproduzioneSullaPorta::conti() const { return riproduzione_->conti(); }

std::uint16_t RiproduzioneSullaPorta::avvia(std::uint16_t portaPreferita) {
    // Judging from the first datagram on.
    porta_->avvia();
    try {
        return riproduzione_->avvia(portaPreferita);
    } catch (...) {
        porta_->ferma();
        throw;
    }
}

void RiproduzioneSullaPorta::ferma() {
    riproduzione_->ferma();
    porta_->ferma();
}

std::uint64_t RiproduzioneSullaPorta::respinti() const { return porta_->respinti(); }

} // namespace orvanto
