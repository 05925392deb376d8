#include "mirror/ModelloSpecchio.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace orvanto {

namespace {

struct Riga {
    int a;
    int b;
    std::string_view nome;
    TaccaSpecchio tacca;
    double raggio;
    double lati;
    double sopraSotto;
    double larghezzaTacca;
    bool tastoHome;
    bool iPhone;
};

constexpr auto N = TaccaSpecchio::nessuna;
constexpr auto T = TaccaSpecchio::tacca;
constexpr auto I = TaccaSpecchio::isola;

// By the shorter, then the longer side of the picture.
constexpr std::array<Riga, 25> righe{{
    {640, 1136, "iPhone 5 · 5s · 5c · SE", N, 0, 0.055, 0.21, 0, true, true},
    {750, 1334, "iPhone 6 · 6s · 7 · 8 · SE", N, 0, 0.045, 0.19, 0, true, true},
    {1080, 1920, "iPhone 6 Plus · 6s Plus · 7 Plus · 8 Plus", N, 0, 0.04, 0.17, 0, true, true},
    {1242, 2208, "iPhone 6 Plus · 6s Plus · 7 Plus · 8 Plus", N, 0, 0.04, 0.17, 0, true, true},
    {1125, 2436, "iPhone X · XS · 11 Pro", T, 0.104, 0.04, 0.04, 0.56, false, true},
    {1242, 2688, "iPhone XS Max · 11 Pro Max", T, 0.096, 0.038, 0.038, 0.5, false, true},
    {828, 1792, "iPhone XR · 11", T, 0.1, 0.045, 0.045, 0.5, false, true},
    {1080, 2340, "iPhone 12 mini · 13 mini", T, 0.122, 0.037, 0.037, 0.5, false, true},
    {1170, 2532, "iPhone 12 · 13 · 14 · 16e · 17e", T, 0.121, 0.035, 0.035, 0.45, false, true},
    {1284, 2778, "iPhone 12 Pro Max · 13 Pro Max · 14 Plus", T, 0.125, 0.033, 0.033, 0.42, false, true},
    {1179, 2556, "iPhone 14 Pro · 15 · 15 Pro · 16", I, 0.14, 0.033, 0.033, 0.32, false, true},
    {1290, 2796, "iPhone 14 Pro Max · 15 Plus · 15 Pro Max · 16 Plus", I, 0.128, 0.031, 0.031, 0.3, false, true},
    {1206, 2622, "iPhone 16 Pro · 17 · 17 Pro · 18 Pro", I, 0.154, 0.03, 0.03, 0.31, false, true},
    {1320, 2868, "iPhone 16 Pro Max · 17 Pro Max · 18 Pro Max", I, 0.141, 0.028, 0.028, 0.29, false, true},
    {1260, 2736, "iPhone Air", I, 0.148, 0.027, 0.027, 0.3, false, true},
    {1398, 2034, "iPhone Duo", I, 0.13, 0.03, 0.03, 0.3, false, true},
    {2007, 2853, "iPhone Duo", N, 0.07, 0.025, 0.025, 0, false, true},
    {1536, 2048, "iPad · iPad Air 2 · iPad mini · iPad Pro 9,7″", N, 0, 0.045, 0.1, 0, true, false},
    {1620, 2160, "iPad", N, 0, 0.045, 0.1, 0, true, false},
    {1488, 2266, "iPad mini", N, 0.022, 0.045, 0.045, 0, false, false},
    {1640, 2360, "iPad Air · iPad", N, 0.022, 0.045, 0.045, 0, false, false},
    {1668, 2388, "iPad Pro 11″ · iPad Air 11″", N, 0.022, 0.045, 0.045, 0, false, false},
    {1668, 2420, "iPad Pro 11″", N, 0.022, 0.045, 0.045, 0, false, false},
    {2048, 2732, "iPad Pro 12,9″ · iPad Air 13″", N, 0.022, 0.045, 0.045, 0, false, false},
    {2064, 2752, "iPad Pro 13″", N, 0.022, 0.045, 0.045, 0, false, false},
}};

// Any other size, by its shorter side.
constexpr Riga telefono{0, 0, "iPhone", T, 0.12, 0.035, 0.035, 0.45, false, true};
constexpr Riga tavoletta{0, 0, "iPad", N, 0.022, 0.045, 0.045, 0, false, false};
constexpr int latoMinimoTavoletta = 1400;

ModelloSpecchio modello(const Riga& riga) {
    return {std::string(riga.nome), riga.tacca,    riga.raggio,    riga.lati,
            riga.sopraSotto,        riga.larghezzaTacca, riga.tastoHome, riga.iPhone};
}

} // namespace

ModelloSpecchio ModelloSpecchio::perMisura(int larghezza, int altezza) {
    const int a = std::min(larghezza, altezza);
    const int b = std::max(larghezza, altezza);
    const auto* riga = std::find_if(righe.begin(), righe.end(), [&](const Riga& r) { return r.a == a && r.b == b; });
    if (riga != righe.end()) return modello(*riga);
    return modello(a < latoMinimoTavoletta ? telefono : tavoletta);
}

} // namespace orvanto
