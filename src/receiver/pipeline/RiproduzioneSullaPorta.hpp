#pragma once

#include "audio/RiproduzionePerSessione.hpp"
#include "platform/crypto/Crypto.hpp"
#include "receiver/pipeline/PortaCondivisa.hpp"

#include <memory>

namespace orvanto {

// The receiver's player: its socket holds the audio port as PortaCondivisa
// binds an owner, so that the Wi-Fi sink can sit beside it and nobody else
// can, and each datagram that arrived over a closed Wi-Fi, or from where the
// system cannot tell, is dropped before it is opened. The policy follows the
// player's starts and stops, and reports anew at each start.
class RiproduzioneSullaPorta final : public RiproduzionePerSessione {
public:
    static std::shared_ptr<RiproduzioneSullaPorta> crea(const Crypto::SymmetricKey& chiave,
                                                        PortaCondivisa::Ambiente ambiente);

    RiproduzioneSullaPorta(std::shared_ptr<RiproduzionePerSessione> riproduzione,
                           std::shared_ptr<PortaCondivisa> porta);

    Richiamo suInizio() const override;
    void suInizio(Richiamo richiamo) override;
    Richiamo suFine() const override;
    void suFine(Richiamo richiamo) override;
    WorkQueue& codaRichiami() const override;
    void codaRichiami(WorkQueue& coda) override;
    ContiRiproduzione conti() const override;
    std::uint16_t avvia(std::uint16_t portaPreferita) override;
    void ferma() override;

    // Datagrams dropped for where they arrived, since creation.
    std::uint64_t respinti() const;

private:
    const std::shared_ptr<RiproduzionePerSessione> riproduzione_;
    const std::shared_ptr<PortaCondivisa> porta_;
};

} // namespace orvanto
