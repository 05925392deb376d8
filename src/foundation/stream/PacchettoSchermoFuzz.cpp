// Opens fuzzer-chosen bytes as sealed view frames; seals fuzzer-chosen frames
// under a fixed key and opens them changed or not; and seals any flags byte
// the way a peer could, so the reading after authentication is reached.
#include "foundation/stream/PacchettoSchermo.hpp"
#include "foundation/stream/SigilloFuzz.hpp"

#include <algorithm>
#include <vector>

using namespace orvanto;

namespace {

const Crypto::SymmetricKey chiave{7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
                                  11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14};

using SigilloFuzz::verifica;

void sigillaEApri(FuzzedDataProvider& dati, std::uint8_t modo) {
    const auto contatore = dati.ConsumeIntegral<std::uint64_t>();
    const bool keyframe = dati.ConsumeBool();
    const bool hevc = dati.ConsumeBool();
    const auto dove = dati.ConsumeIntegral<std::uint16_t>();
    const std::uint8_t maschera = dati.ConsumeIntegralInRange<std::uint8_t>(1, 255);
    const std::vector<std::uint8_t> fotogramma = dati.ConsumeRemainingBytes<std::uint8_t>();

    const auto sigillato = PacchettoSchermo::sigilla(contatore, keyframe, hevc, fotogramma, chiave);
    verifica(sigillato.has_value() != fotogramma.empty());
    if (!sigillato) return;
    verifica(sigillato->size() == fotogramma.size() + PacchettoSchermo::minimo - 1);
    std::vector<std::uint8_t> byte = *sigillato;
    FinestraRipetizioni finestra;
    switch (modo % 4) {
    case 0:
        verifica(PacchettoSchermo::apri(byte, chiave, &finestra) ==
                 FotogrammaAperto{contatore, keyframe, hevc, fotogramma});
        verifica(!PacchettoSchermo::apri(byte, chiave, &finestra));
        break;
    case 1:
        byte[dove % byte.size()] ^= maschera;
        verifica(!PacchettoSchermo::apri(byte, chiave, &finestra));
        verifica(finestra.vuota);
        break;
    case 2:
        byte.resize(dove % byte.size());
        verifica(!PacchettoSchermo::apri(byte, chiave, &finestra));
        break;
    default:
        byte.insert(byte.begin() + static_cast<std::ptrdiff_t>(dove % (byte.size() + 1)), maschera);
        verifica(!PacchettoSchermo::apri(byte, chiave, &finestra));
        break;
    }
}

// Any flags byte, sealed as a peer would: only its two known bits count.
void flagArbitrari(FuzzedDataProvider& dati) {
    const auto contatore = dati.ConsumeIntegral<std::uint64_t>();
    auto intestazione = PacchettoSchermo::intestazione(contatore, false, false);
    intestazione[3] = dati.ConsumeIntegral<std::uint8_t>();
    std::vector<std::uint8_t> fotogramma = dati.ConsumeRemainingBytes<std::uint8_t>();
    if (fotogramma.empty()) fotogramma.push_back(0);

    const auto byte = SigilloFuzz::sigillaComePari(chiave, PacchettoSchermo::prefissoNonce, intestazione, fotogramma);

    const auto aperto = PacchettoSchermo::apri(byte, chiave);
    verifica(aperto == FotogrammaAperto{contatore, (intestazione[3] & PacchettoSchermo::flagKeyframe) != 0,
                                        (intestazione[3] & PacchettoSchermo::flagHevc) != 0, fotogramma});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzedDataProvider dati(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        SigilloFuzz::apriGrezzo(dati, PacchettoSchermo::contatore,
                                [](const auto& byte, auto* finestra) { return PacchettoSchermo::apri(byte, chiave, finestra); });
        break;
    case 1:
        sigillaEApri(dati, static_cast<std::uint8_t>(data[0] / 3));
        break;
    default:
        flagArbitrari(dati);
        break;
    }
    return 0;
}
