// The capture's resampler beside libsoxr (high quality, float), in one run:
// 10 s of a stereo 1 kHz tone at 44.1 and 96 kHz converted to 48 kHz in
// chunks of 4 096 frames, as the capture feeds it. For each: input frames
// per second on one core, the 1 kHz signal-to-noise ratio of the output
// (a sine fitted to it, so that each resampler's own delay does not count)
// and the share of one core that real-time 44.1 kHz would take.
//
// Target: below 1 % of a core for real-time 44.1 kHz stereo.
#include "audio/ConvertitoreA48k.hpp"

#include <soxr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace orvanto;

namespace {

constexpr int pezzo = 4'096;
constexpr double secondi = 10.0;
constexpr double tono = 1'000.0;

std::vector<float> stereo(int frequenza) {
    const auto frames = static_cast<std::size_t>(secondi * frequenza);
    std::vector<float> dati(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * tono * static_cast<double>(i) / frequenza));
        dati[2 * i] = v;
        dati[2 * i + 1] = v;
    }
    return dati;
}

// Least-squares fit of a*sin + b*cos + c at the tone; the rest is noise.
double snrDb(const std::vector<float>& sinistro) {
    const std::size_t margine = 4'800; // the first and last 0.1 s
    if (sinistro.size() < 3 * margine) {
        return 0;
    }
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t n = margine; n < sinistro.size() - margine; ++n) {
        const double w = 2 * std::numbers::pi * tono * static_cast<double>(n) / 48'000.0;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += sinistro[n] * s;
        yc += sinistro[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    double segnale = 0, rumore = 0;
    for (std::size_t n = margine; n < sinistro.size() - margine; ++n) {
        const double w = 2 * std::numbers::pi * tono * static_cast<double>(n) / 48'000.0;
        const double stima = a * std::sin(w) + b * std::cos(w);
        segnale += stima * stima;
        rumore += (sinistro[n] - stima) * (sinistro[n] - stima);
    }
    return 10 * std::log10(segnale / rumore);
}

struct Misura {
    double framePerSecondo;
    double snr;
};

Misura nostro(int frequenza, const std::vector<float>& ingresso) {
    const auto c = ConvertitoreA48k::crea(pezzo, frequenza);
    std::vector<float> sinistro;
    sinistro.reserve(static_cast<std::size_t>(secondi * 48'000) + 8);
    const std::size_t frames = ingresso.size() / 2;
    const auto inizio = std::chrono::steady_clock::now();
    for (std::size_t fatto = 0; fatto < frames; fatto += pezzo) {
        const int quanti = static_cast<int>(std::min<std::size_t>(pezzo, frames - fatto));
        const float* base = ingresso.data() + 2 * fatto;
        const int n = c->converti(base, base + 1, 2, quanti);
        sinistro.insert(sinistro.end(), c->uscitaS(), c->uscitaS() + n);
    }
    const double tempo = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    return {static_cast<double>(frames) / tempo, snrDb(sinistro)};
}

Misura diSoxr(int frequenza, const std::vector<float>& ingresso) {
    soxr_error_t errore = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t qualita = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t esecuzione = soxr_runtime_spec(1);
    soxr_t s = soxr_create(frequenza, 48'000, 2, &errore, &io, &qualita, &esecuzione);
    if (errore != nullptr) {
        std::fprintf(stderr, "soxr: %s\n", errore);
        return {0, 0};
    }
    const std::size_t frames = ingresso.size() / 2;
    std::vector<float> uscita(2 * (pezzo * 48'000 / 8'000 + 64));
    std::vector<float> sinistro;
    sinistro.reserve(static_cast<std::size_t>(secondi * 48'000) + 8);
    const auto inizio = std::chrono::steady_clock::now();
    for (std::size_t fatto = 0; fatto < frames; fatto += pezzo) {
        const std::size_t quanti = std::min<std::size_t>(pezzo, frames - fatto);
        std::size_t usati = 0, fatti = 0;
        soxr_process(s, ingresso.data() + 2 * fatto, quanti, &usati, uscita.data(), uscita.size() / 2, &fatti);
        for (std::size_t i = 0; i < fatti; ++i) {
            sinistro.push_back(uscita[2 * i]);
        }
    }
    const double tempo = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    soxr_delete(s);
    return {static_cast<double>(frames) / tempo, snrDb(sinistro)};
}

} // namespace

int main() {
    std::printf("%-24s %16s %10s %18s\n", "stereo, 4 096 frames", "frames/s", "SNR dB", "core @ 44.1k rt");
    for (int frequenza : {44'100, 96'000}) {
        const auto ingresso = stereo(frequenza);
        const Misura noi = nostro(frequenza, ingresso);
        const Misura loro = diSoxr(frequenza, ingresso);
        std::printf("ours  %6d -> 48000    %16.0f %10.1f %17.3f%%\n", frequenza, noi.framePerSecondo, noi.snr,
                    100.0 * 44'100 / noi.framePerSecondo);
        std::printf("soxr  %6d -> 48000    %16.0f %10.1f %17.3f%%\n", frequenza, loro.framePerSecondo, loro.snr,
                    100.0 * 44'100 / loro.framePerSecondo);
    }
    std::printf("target: ours below 1%% of a core for real-time 44.1 kHz\n");
    return 0;
}
