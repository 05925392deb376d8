#include "foundation/stream/RegistroChiaviSchermo.hpp"

#include "foundation/stream/RegistroChiavi.hpp"

#include <array>

namespace orvanto::RegistroChiaviSchermo {
namespace {

// Appended to every screen key before hashing; fingerprints never leave the process.
constexpr std::array<std::uint8_t, 4> etichetta{'S', 'C', 'R', 'N'};

} // namespace

bool registra(const Crypto::SymmetricKey& chiave) {
    // Never destroyed, so a sealer created during exit still finds it.
    static auto* registro = new RegistroChiavi;
    return registro->registra(chiave, etichetta);
}

} // namespace orvanto::RegistroChiaviSchermo
