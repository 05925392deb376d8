// Sealing and opening of audio packets (992 bytes), view frames (64 KiB)
// and a control link's small (32-byte record) and large (4 MiB chunk) frames
// through our types, against the bare OpenSSL EVP calls on the same sizes
// with the same context strategy (one context per direction, given the
// cipher once, then only key and nonce per record). Prints the ratio of each
// pair at the end; the aim is at most 1.10.
#include "foundation/stream/PacchettoAudio.hpp"
#include "foundation/stream/PacchettoSchermo.hpp"
#include "foundation/stream/SigillatoreVista.hpp"
#include "peer/Cifratura.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <string>
#include <utility>
#include <vector>

using namespace orvanto;

namespace {

constexpr std::size_t lunghezzaFotogramma = 64 * 1024;

struct Contesto {
    explicit Contesto(bool sigilla) : ctx(EVP_CIPHER_CTX_new()) {
        if (!ctx ||
            EVP_CipherInit_ex2(ctx, EVP_aes_256_gcm(), nullptr, nullptr, sigilla ? 1 : 0, nullptr) != 1)
            std::abort();
    }
    ~Contesto() { EVP_CIPHER_CTX_free(ctx); }
    EVP_CIPHER_CTX* ctx;
};

Crypto::Nonce nonceDi(std::uint64_t contatore) {
    Crypto::Nonce n{0x10, 0x20, 0x30, 0x40};
    for (int i = 0; i < 8; ++i)
        n[4 + i] = static_cast<std::uint8_t>(contatore >> (56 - 8 * i));
    return n;
}

// The bare calls: header as additional data, ciphertext then tag into `out`.
bool evpSigilla(EVP_CIPHER_CTX* ctx, const Crypto::SymmetricKey& chiave, const Crypto::Nonce& nonce,
                const std::vector<std::uint8_t>& aad, const std::vector<std::uint8_t>& chiaro,
                std::vector<std::uint8_t>& out) {
    int n = 0;
    return EVP_EncryptInit_ex2(ctx, nullptr, chiave.data(), nonce.data(), nullptr) == 1 &&
           EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1 &&
           EVP_EncryptUpdate(ctx, out.data(), &n, chiaro.data(), static_cast<int>(chiaro.size())) == 1 &&
           EVP_EncryptFinal_ex(ctx, out.data() + chiaro.size(), &n) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + chiaro.size()) == 1;
}

bool evpApri(EVP_CIPHER_CTX* ctx, const Crypto::SymmetricKey& chiave, const Crypto::Nonce& nonce,
             const std::vector<std::uint8_t>& aad, const std::vector<std::uint8_t>& sigillato,
             std::vector<std::uint8_t>& out) {
    int n = 0;
    const std::size_t lunghezza = sigillato.size() - 16;
    return EVP_DecryptInit_ex2(ctx, nullptr, chiave.data(), nonce.data(), nullptr) == 1 &&
           EVP_DecryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1 &&
           EVP_DecryptUpdate(ctx, out.data(), &n, sigillato.data(), static_cast<int>(lunghezza)) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16,
                               const_cast<std::uint8_t*>(sigillato.data() + lunghezza)) == 1 &&
           EVP_DecryptFinal_ex(ctx, out.data() + lunghezza, &n) == 1;
}

const Crypto::SymmetricKey chiave = Crypto::randomKey();

void audioSigilla(benchmark::State& stato) {
    std::vector<std::int16_t> campioni(PacchettoAudio::campioni, 1234);
    std::uint64_t contatore = 0;
    for (auto _ : stato) {
        auto p = PacchettoAudio::sigilla(contatore++, false, 40000, campioni, chiave);
        if (!p) stato.SkipWithError("seal failed");
        benchmark::DoNotOptimize(p);
    }
    stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations() * PacchettoAudio::carico));
}

void audioApri(benchmark::State& stato) {
    std::vector<std::int16_t> campioni(PacchettoAudio::campioni, 1234);
    const auto p = *PacchettoAudio::sigilla(5, false, 40000, campioni, chiave);
    for (auto _ : stato) {
        auto aperto = PacchettoAudio::apri(p, chiave);
        if (!aperto) stato.SkipWithError("open failed");
        benchmark::DoNotOptimize(aperto);
    }
    stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations() * PacchettoAudio::carico));
}

void vistaSigilla(benchmark::State& stato) {
    // A fresh key per run: the screen registry refuses a key twice.
    auto sigillatore = SigillatoreVista::crea(Crypto::randomKey());
    const std::vector<std::uint8_t> fotogramma(lunghezzaFotogramma, 0x5A);
    for (auto _ : stato) {
        auto s = sigillatore->sigilla(true, false, fotogramma);
        if (!s) stato.SkipWithError("seal failed");
        benchmark::DoNotOptimize(s);
    }
    stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations() * lunghezzaFotogramma));
}

void vistaApri(benchmark::State& stato) {
    const std::vector<std::uint8_t> fotogramma(lunghezzaFotogramma, 0x5A);
    const auto s = *PacchettoSchermo::sigilla(5, true, false, fotogramma, chiave);
    for (auto _ : stato) {
        auto aperto = PacchettoSchermo::apri(s, chiave);
        if (!aperto) stato.SkipWithError("open failed");
        benchmark::DoNotOptimize(aperto);
    }
    stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations() * lunghezzaFotogramma));
}

void evpSigillaN(benchmark::State& stato, std::size_t lunghezzaAad, std::size_t lunghezza) {
    Contesto c(true);
    const std::vector<std::uint8_t> aad(lunghezzaAad, 1), chiaro(lunghezza, 0x5A);
    std::vector<std::uint8_t> out(lunghezza + 16);
    std::uint64_t contatore = 0;
    for (auto _ : stato) {
        if (!evpSigilla(c.ctx, chiave, nonceDi(contatore++), aad, chiaro, out))
            stato.SkipWithError("seal failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations() * lunghezza));
}

void evpApriN(benchmark::State& stato, std::size_t lunghezzaAad, std::size_t lunghezza) {
    const std::vector<std::uint8_t> aad(lunghezzaAad, 1), chiaro(lunghezza, 0x5A);
    std::vector<std::uint8_t> sigillato(lunghezza + 16), out(lunghezza);
    {
        Contesto c(true);
        if (!evpSigilla(c.ctx, chiave, nonceDi(5), aad, chiaro, sigillato)) std::abort();
    }
    Contesto c(false);
    for (auto _ : stato) {
        if (!evpApri(c.ctx, chiave, nonceDi(5), aad, sigillato, out)) stato.SkipWithError("open failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations() * lunghezza));
}

struct Collegamento {
    Cifratura a;
    Cifratura b;
    Collegamento() {
        const auto ka = a.chiavePubblica();
        a.deriva(b.chiavePubblica());
        b.deriva(ka);
    }
};

// A frame of the control link sealed on one side and opened on the other:
// the replay rule allows each frame to be opened only once.
void cifraturaPiccolo(benchmark::State& stato) {
    Collegamento c;
    const std::vector<std::uint8_t> record(32, 0x21);
    for (auto _ : stato) {
        auto aperto = c.b.apri(c.a.sigilla(record));
        benchmark::DoNotOptimize(aperto.data());
    }
    stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations() * record.size()));
}

void cifraturaGrande(benchmark::State& stato) {
    Collegamento c;
    const std::vector<std::uint8_t> pezzo(Cifratura::massimoPezzo, 0x5A);
    Cifratura::TestaGrande testa{};
    Cifratura::Sigillo sigillo{};
    std::vector<std::uint8_t> cifrato(pezzo.size()), aperto(pezzo.size());
    for (auto _ : stato) {
        c.a.sigillaGrande(pezzo, testa, cifrato, sigillo);
        c.b.apriGrande(testa, cifrato, sigillo, aperto);
        benchmark::DoNotOptimize(aperto.data());
        benchmark::ClobberMemory();
    }
    stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations() * pezzo.size()));
}

void evpAndataRitorno(benchmark::State& stato, std::size_t lunghezzaAad, std::size_t lunghezza) {
    Contesto sigilla(true), apri(false);
    const std::vector<std::uint8_t> aad(lunghezzaAad, 1), chiaro(lunghezza, 0x5A);
    std::vector<std::uint8_t> sigillato(lunghezza + 16), out(lunghezza);
    std::uint64_t contatore = 0;
    for (auto _ : stato) {
        const Crypto::Nonce nonce = nonceDi(contatore++);
        if (!evpSigilla(sigilla.ctx, chiave, nonce, aad, chiaro, sigillato) ||
            !evpApri(apri.ctx, chiave, nonce, aad, sigillato, out))
            stato.SkipWithError("seal or open failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    stato.SetBytesProcessed(static_cast<std::int64_t>(stato.iterations() * lunghezza));
}

struct Coppia {
    std::string nostro;
    std::string nudo;
};

const std::vector<Coppia> coppie = {
    {"PacchettoAudio::sigilla/992", "EVP seal/960+16"},
    {"PacchettoAudio::apri/992", "EVP open/960+16"},
    {"SigillatoreVista::sigilla/64KiB", "EVP seal/65536+12"},
    {"PacchettoSchermo::apri/64KiB", "EVP open/65536+12"},
    {"Cifratura::sigilla+apri/32", "EVP seal+open/32+2"},
    {"Cifratura::sigillaGrande+apriGrande/4MiB", "EVP seal+open/4MiB+8"},
};

// Shows the usual table and keeps each pair member's fastest repetition: the
// machine is often shared, and the fastest run is the one least disturbed.
class Relatore : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min" && !r.error_occurred)
                tempi[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> tempi;
};

double minimo(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

template <typename... Argomenti> void registra(const std::string& nome, Argomenti&&... argomenti) {
    benchmark::RegisterBenchmark(nome.c_str(), std::forward<Argomenti>(argomenti)...)
        ->Repetitions(7)
        ->ComputeStatistics("min", minimo);
}

} // namespace

int main(int argc, char** argv) {
    registra(coppie[0].nostro, audioSigilla);
    registra(coppie[0].nudo, evpSigillaN, PacchettoAudio::intestazione, PacchettoAudio::carico);
    registra(coppie[1].nostro, audioApri);
    registra(coppie[1].nudo, evpApriN, PacchettoAudio::intestazione, PacchettoAudio::carico);
    registra(coppie[2].nostro, vistaSigilla);
    registra(coppie[2].nudo, evpSigillaN, PacchettoSchermo::lunghezzaIntestazione, lunghezzaFotogramma);
    registra(coppie[3].nostro, vistaApri);
    registra(coppie[3].nudo, evpApriN, PacchettoSchermo::lunghezzaIntestazione, lunghezzaFotogramma);
    registra(coppie[4].nostro, cifraturaPiccolo);
    registra(coppie[4].nudo, evpAndataRitorno, 2, 32);
    registra(coppie[5].nostro, cifraturaGrande);
    registra(coppie[5].nudo, evpAndataRitorno, 8, Cifratura::massimoPezzo);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Relatore relatore;
    benchmark::RunSpecifiedBenchmarks(&relatore);
    benchmark::Shutdown();

    std::printf("\nours / bare EVP (fastest repetition, CPU time per record; aim: at most 1.10)\n");
    for (const Coppia& c : coppie) {
        const auto nostro = relatore.tempi.find(c.nostro);
        const auto nudo = relatore.tempi.find(c.nudo);
        if (nostro == relatore.tempi.end() || nudo == relatore.tempi.end() || nudo->second <= 0) continue;
        std::printf("  %-34s %5.3f  (%.0f ns vs %.0f ns)\n", c.nostro.c_str(), nostro->second / nudo->second,
                    nostro->second, nudo->second);
    }
    return 0;
}
