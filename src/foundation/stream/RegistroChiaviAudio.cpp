#include "foundation/stream/RegistroChiaviAudio.hpp"

#include "foundation/stream/RegistroChiavi.hpp"

#include <array>

namespace orvanto::RegistroChiaviAudio {

bool registra(const Crypto::SymmetricKey& chiave, Senso senso) {
    // Never destroyed, so a stream torn down during exit still finds it.
    static auto* registro = new RegistroChiavi;
    const std::array<std::uint8_t, 1> direzione{senso == Senso::invio ? std::uint8_t{1} : std::uint8_t{2}};
    return registro->registra(chiave, direzione);
}

} // namespace orvanto::RegistroChiaviAudio
