#pragma once

// What a recording of a steady tone says (48 kHz mono float, as
// PulseDaemon::Recorder gives it): its level and frequency, and how much of it
// is missing. Each works on 1 ms windows (one period of 1 kHz) and takes
// medians, so a few milliseconds lost by a loaded machine do not move them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <vector>

namespace orvanto::misureSuono {

constexpr std::size_t perMillisecondo = 48;

struct Tono {
    double livelloDb; // the peak of the sine of the same power, dBFS
    double hz;
};

inline double mediana(std::vector<double> valori) {
    const auto mezzo = valori.begin() + static_cast<std::ptrdiff_t>(valori.size() / 2);
    std::nth_element(valori.begin(), mezzo, valori.end());
    return *mezzo;
}

// The power of each 1 ms window, as a sine's peak.
inline std::vector<double> piccoPerMillisecondo(std::span<const float> campioni) {
    std::vector<double> picchi;
    for (std::size_t da = 0; da + perMillisecondo <= campioni.size(); da += perMillisecondo) {
        double potenza = 0;
        for (std::size_t i = da; i < da + perMillisecondo; ++i) potenza += double{campioni[i]} * campioni[i];
        picchi.push_back(std::sqrt(2 * potenza / perMillisecondo));
    }
    return picchi;
}

// The tone's level and frequency; none without a tone (under 100 periods,
// or silence).
inline std::optional<Tono> tono(std::span<const float> campioni) {
    std::vector<double> periodi;
    std::optional<std::size_t> salita;
    for (std::size_t i = 1; i < campioni.size(); ++i) {
        if (!(campioni[i - 1] < 0 && campioni[i] >= 0)) continue;
        if (salita) periodi.push_back(static_cast<double>(i - *salita));
        salita = i;
    }
    const auto picchi = piccoPerMillisecondo(campioni);
    if (periodi.size() < 100 || picchi.empty()) return std::nullopt;
    const double picco = mediana(picchi);
    if (picco <= 0) return std::nullopt;
    return Tono{20 * std::log10(picco), 48'000.0 / mediana(periodi)};
}

// Milliseconds of the recording and those missing from the tone: a window
// more than 6 dB under the recording's median (a concealed packet's silence,
// an underrun, a gap).
struct Mancanze {
    std::size_t millisecondi = 0;
    std::size_t mancanti = 0;
    double frazione() const { return millisecondi ? static_cast<double>(mancanti) / static_cast<double>(millisecondi) : 1; }
};

inline Mancanze mancanze(std::span<const float> campioni) {
    const auto picchi = piccoPerMillisecondo(campioni);
    Mancanze m;
    m.millisecondi = picchi.size();
    if (picchi.empty()) return m;
    const double soglia = mediana(picchi) / 2;
    m.mancanti = static_cast<std::size_t>(std::count_if(picchi.begin(), picchi.end(), [&](double p) { return p < soglia; }));
    return m;
}

// A recording kept as a 48 kHz mono float WAV file, for a failure's report.
inline void scriviWav(const std::filesystem::path& file, std::span<const float> campioni) {
    std::ofstream out(file, std::ios::binary);
    auto parola = [&](std::uint32_t v, int byte) {
        for (int i = 0; i < byte; ++i) out.put(static_cast<char>(v >> (8 * i) & 0xff));
    };
    const auto dati = static_cast<std::uint32_t>(campioni.size() * sizeof(float));
    out << "RIFF";
    parola(36 + dati, 4);
    out << "WAVEfmt ";
    parola(16, 4);
    parola(3, 2); // IEEE float
    parola(1, 2);
    parola(48'000, 4);
    parola(48'000 * sizeof(float), 4);
    parola(sizeof(float), 2);
    parola(32, 2);
    out << "data";
    parola(dati, 4);
    out.write(reinterpret_cast<const char*>(campioni.data()), static_cast<std::streamsize>(dati));
}

} // namespace orvanto::misureSuono
