#include "foundation/stream/SigillatoreVista.hpp"

#include "foundation/stream/PacchettoSchermo.hpp"
#include "foundation/stream/RegistroChiaviSchermo.hpp"

#include <limits>

namespace orvanto {

std::shared_ptr<SigillatoreVista> SigillatoreVista::crea(const Crypto::SymmetricKey& chiave) {
    if (!RegistroChiaviSchermo::registra(chiave)) return nullptr;
    return std::shared_ptr<SigillatoreVista>(new SigillatoreVista(chiave));
}

std::optional<std::vector<std::uint8_t>> SigillatoreVista::sigilla(bool keyframe, bool hevc,
                                                                   std::span<const std::uint8_t> fotogramma) {
    std::uint64_t contatore;
    {
        std::lock_guard guardia(serratura_);
        if (contatore_ == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
        contatore = contatore_++;
    }
    return PacchettoSchermo::sigilla(contatore, keyframe, hevc, fotogramma, chiave_);
}

std::uint64_t SigillatoreVista::sigillati() const {
    std::lock_guard guardia(serratura_);
    return contatore_;
}

} // namespace orvanto
