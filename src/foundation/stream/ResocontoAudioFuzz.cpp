// Opens fuzzer-chosen bytes as playback reports; seals fuzzer-chosen reports
// under a fixed key and opens them changed or not; and seals raw bodies the
// way a peer could, so the body check after authentication is reached.
#include "foundation/stream/ResocontoAudio.hpp"
#include "foundation/stream/SigilloFuzz.hpp"

#include <algorithm>
#include <array>
#include <vector>

using namespace orvanto;

namespace {

const Crypto::SymmetricKey chiave{32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                  16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};

using SigilloFuzz::verifica;

void sigillaEApri(FuzzedDataProvider& dati, std::uint8_t modo) {
    ResocontoAudio r;
    r.numero = dati.ConsumeIntegral<std::uint64_t>();
    r.ultimoContatore = dati.ConsumeIntegral<std::uint64_t>();
    r.persi = dati.ConsumeIntegral<std::uint64_t>();
    r.riempimentoMs = dati.ConsumeIntegral<std::uint16_t>();
    r.bersaglioMs = dati.ConsumeIntegral<std::uint16_t>();
    r.vuoti = dati.ConsumeIntegral<std::uint32_t>();
    r.suona = dati.ConsumeBool();
    r.fine = dati.ConsumeBool();
    const std::size_t dove = dati.ConsumeIntegralInRange<std::size_t>(0, ResocontoAudio::dimensione - 1);
    const std::uint8_t maschera = dati.ConsumeIntegralInRange<std::uint8_t>(1, 255);

    const auto sigillato = r.sigilla(chiave);
    verifica(sigillato.has_value());
    std::vector<std::uint8_t> byte(sigillato->begin(), sigillato->end());
    FinestraRipetizioni finestra;
    switch (modo % 3) {
    case 0:
        verifica(ResocontoAudio::apri(byte, chiave, &finestra) == r);
        verifica(!ResocontoAudio::apri(byte, chiave, &finestra));
        break;
    case 1:
        byte[dove] ^= maschera;
        verifica(!ResocontoAudio::apri(byte, chiave, &finestra));
        verifica(finestra.vuota);
        break;
    default:
        byte.resize(dove);
        verifica(!ResocontoAudio::apri(byte, chiave, &finestra));
        break;
    }
}

// Any header flags byte and any body, sealed as a peer would.
void corpoArbitrario(FuzzedDataProvider& dati) {
    std::array<std::uint8_t, ResocontoAudio::intestazione> intestazione{'K', 'R', ResocontoAudio::versione};
    intestazione[3] = dati.ConsumeIntegral<std::uint8_t>();
    const auto numero = dati.ConsumeIntegral<std::uint64_t>();
    for (int i = 0; i < 8; ++i)
        intestazione[4 + i] = static_cast<std::uint8_t>(numero >> (56 - 8 * i));
    std::array<std::uint8_t, ResocontoAudio::corpo> corpo{};
    dati.ConsumeData(corpo.data(), corpo.size());

    const auto byte = SigilloFuzz::sigillaComePari(chiave, ResocontoAudio::prefissoNonce, intestazione, corpo);

    const auto aperto = ResocontoAudio::apri(byte, chiave);
    verifica(aperto.has_value() == (corpo[24] <= 1));
    if (aperto) {
        verifica(aperto->numero == numero && aperto->fine == ((intestazione[3] & 1) != 0));
        // Re-sealing gives the same bytes unless the peer set flag bits we drop.
        const auto risigillato = aperto->sigilla(chiave);
        const bool uguale = risigillato && std::equal(risigillato->begin(), risigillato->end(), byte.begin(), byte.end());
        verifica(uguale == ((intestazione[3] & 0xFE) == 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzedDataProvider dati(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        SigilloFuzz::apriGrezzo(dati, ResocontoAudio::numeroDi,
                                [](const auto& byte, auto* finestra) { return ResocontoAudio::apri(byte, chiave, finestra); });
        break;
    case 1:
        sigillaEApri(dati, static_cast<std::uint8_t>(data[0] / 3));
        break;
    default:
        corpoArbitrario(dati);
        break;
    }
    return 0;
}
