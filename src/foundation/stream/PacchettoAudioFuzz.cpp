// Opens fuzzer-chosen bytes as audio packets, and seals fuzzer-chosen fields
// under a fixed key then opens them changed or not, so the checks that follow
// authentication are reached too.
#include "foundation/stream/PacchettoAudio.hpp"
#include "foundation/stream/SigilloFuzz.hpp"

#include <algorithm>
#include <vector>

using namespace orvanto;

namespace {

const Crypto::SymmetricKey chiave{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

using SigilloFuzz::verifica;

void sigillaEApri(FuzzedDataProvider& dati, std::uint8_t modo) {
    const auto contatore = dati.ConsumeIntegral<std::uint64_t>();
    const bool muto = dati.ConsumeBool();
    const auto volume = dati.ConsumeIntegral<std::uint16_t>();
    const std::size_t dove = dati.ConsumeIntegralInRange<std::size_t>(0, PacchettoAudio::dimensione - 1);
    const std::uint8_t maschera = dati.ConsumeIntegralInRange<std::uint8_t>(1, 255);
    std::vector<std::int16_t> campioni(PacchettoAudio::campioni);
    for (std::int16_t& c : campioni)
        c = dati.ConsumeIntegral<std::int16_t>();

    const auto pacchetto = PacchettoAudio::sigilla(contatore, muto, volume, campioni, chiave);
    verifica(pacchetto.has_value());
    std::vector<std::uint8_t> byte(pacchetto->begin(), pacchetto->end());
    FinestraRipetizioni finestra;
    switch (modo % 3) {
    case 0: {
        const auto aperto = PacchettoAudio::apri(byte, chiave, &finestra);
        verifica(aperto && aperto->contatore == contatore && aperto->muto == muto &&
                 aperto->volume == volume &&
                 std::equal(campioni.begin(), campioni.end(), aperto->campioni.begin()));
        verifica(!PacchettoAudio::apri(byte, chiave, &finestra));
        break;
    }
    case 1:
        byte[dove] ^= maschera;
        verifica(!PacchettoAudio::apri(byte, chiave, &finestra));
        verifica(finestra.vuota);
        break;
    default:
        byte.resize(dove);
        verifica(!PacchettoAudio::apri(byte, chiave, &finestra));
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzedDataProvider dati(data + 1, size - 1);
    if (data[0] % 2 == 0)
        SigilloFuzz::apriGrezzo(dati, PacchettoAudio::contatore,
                                [](const auto& byte, auto* finestra) { return PacchettoAudio::apri(byte, chiave, finestra); });
    else
        sigillaEApri(dati, static_cast<std::uint8_t>(data[0] / 2));
    return 0;
}
