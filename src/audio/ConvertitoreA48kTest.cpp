#include "audio/ConvertitoreA48k.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace orvanto {
namespace {

struct Forma {
    double frequenza;
    int intera;
    int su, giu, prese;
    int capienzaUscita; // 0: not checked
};

class FormaDelConvertitore : public testing::TestWithParam<Forma> {};

TEST_P(FormaDelConvertitore, RatioTapsAndBuffers) {
    const Forma f = GetParam();
    const auto c = ConvertitoreA48k::crea(4'096, f.frequenza);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->frequenzaIngresso(), f.intera);
    EXPECT_EQ(c->su(), f.su);
    EXPECT_EQ(c->giu(), f.giu);
    EXPECT_EQ(c->prese(), f.prese);
    EXPECT_EQ(c->ritardo(), f.prese / 2);
    EXPECT_EQ(c->capienzaStoria(), 4'096 + f.prese + 2);
    if (f.capienzaUscita != 0) {
        EXPECT_EQ(c->capienzaUscita(), f.capienzaUscita);
    }
}

INSTANTIATE_TEST_SUITE_P(Frequenze, FormaDelConvertitore,
                         testing::Values(Forma{48'000, 48'000, 1, 1, 0, 4'102},
                                         Forma{44'100, 44'100, 160, 147, 64, 4'535},
                                         Forma{8'000, 8'000, 6, 1, 64, 24'976},
                                         Forma{96'000, 96'000, 1, 2, 128, 0},
                                         Forma{192'000, 192'000, 1, 4, 256, 0},
                                         Forma{768'000, 768'000, 1, 16, 1'024, 0},
                                         Forma{44'101, 44'101, 911, 837, 64, 0},
                                         // Beyond the largest numerator: a filtered copy.
                                         Forma{47'999, 47'999, 1, 1, 64, 0},
                                         Forma{48'001, 48'001, 1, 1, 66, 0},
                                         // Halves round away from zero.
                                         Forma{7'999.5, 8'000, 6, 1, 64, 0},
                                         Forma{768'000.5, 768'001, 1, 16, 1'026, 0}));

TEST(ConvertitoreA48k, RefusesWhatItCannotConvert) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double frequenza : {7'999.4, 768'000.6, nan, inf, -inf, 0.0}) {
        EXPECT_FALSE(ConvertitoreA48k::crea(4'096, frequenza)) << frequenza;
    }
    EXPECT_FALSE(ConvertitoreA48k::crea(0, 44'100));
    EXPECT_FALSE(ConvertitoreA48k::crea(-1, 44'100));
}

TEST(ConvertitoreA48k, FirstCallAt44100) {
    const auto c = ConvertitoreA48k::crea(4'096, 44'100);
    std::vector<float> ingresso(200, 0.25f);
    EXPECT_EQ(c->converti(ingresso.data(), ingresso.data() + 1, 2, 100), 75);
    EXPECT_EQ(c->prossimaIntera(), 68);
    EXPECT_EQ(c->prossimaFase(), 145);
    EXPECT_EQ(c->ingressiTotali(), 100);
    EXPECT_EQ(c->usciteTotali(), 75);
}

TEST(ConvertitoreA48k, At48kCopiesFrameForFrameWithTheStride) {
    const auto c = ConvertitoreA48k::crea(4'096, 48'000);
    std::vector<float> tre(3 * 10);
    for (std::size_t i = 0; i < tre.size(); ++i) {
        tre[i] = static_cast<float>(i);
    }
    ASSERT_EQ(c->converti(tre.data(), tre.data() + 1, 3, 10), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(c->uscitaS()[i], static_cast<float>(3 * i));
        EXPECT_EQ(c->uscitaD()[i], static_cast<float>(3 * i + 1));
    }
}

TEST(ConvertitoreA48k, RefusedCallsChangeNothing) {
    const auto c = ConvertitoreA48k::crea(64, 44'100);
    const auto fresco = ConvertitoreA48k::crea(64, 44'100);
    std::vector<float> rampa(2 * 65);
    for (std::size_t i = 0; i < rampa.size(); ++i) {
        rampa[i] = static_cast<float>(i) / 100.0f;
    }
    EXPECT_EQ(c->converti(rampa.data(), rampa.data() + 1, 2, 65), 0);
    EXPECT_EQ(c->converti(rampa.data(), rampa.data() + 1, 2, 0), 0);
    EXPECT_EQ(c->converti(rampa.data(), rampa.data() + 1, 0, 10), 0);
    EXPECT_EQ(c->ingressiTotali(), 0);
    EXPECT_EQ(c->usciteTotali(), 0);
    // History and position untouched: the next call matches a fresh converter.
    const int n = c->converti(rampa.data(), rampa.data() + 1, 2, 64);
    ASSERT_EQ(n, fresco->converti(rampa.data(), rampa.data() + 1, 2, 64));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(c->uscitaS()[i], fresco->uscitaS()[i]);
        EXPECT_EQ(c->uscitaD()[i], fresco->uscitaD()[i]);
    }
}

// Feeds `secondi` of a stereo signal in uneven chunks and returns the outputs.
struct Uscita {
    std::vector<float> s, d;
};
template <class Segnale>
Uscita convertiTutto(ConvertitoreA48k& c, double secondi, Segnale segnale, bool controllaStoria = false) {
    const auto totale = static_cast<std::size_t>(secondi * c.frequenzaIngresso());
    std::vector<float> sinistro(totale), destro(totale);
    for (std::size_t i = 0; i < totale; ++i) {
        sinistro[i] = segnale(static_cast<double>(i) / c.frequenzaIngresso(), 0);
        destro[i] = segnale(static_cast<double>(i) / c.frequenzaIngresso(), 1);
    }
    Uscita u;
    const int pezzi[] = {1, 4'096, 17, 1'000, 333, 2'048, 4'095};
    std::size_t fatto = 0;
    for (int giro = 0; fatto < totale; ++giro) {
        const int quanti = static_cast<int>(std::min<std::size_t>(pezzi[giro % 7], totale - fatto));
        const int n = c.converti(sinistro.data() + fatto, destro.data() + fatto, 1, quanti);
        u.s.insert(u.s.end(), c.uscitaS(), c.uscitaS() + n);
        u.d.insert(u.d.end(), c.uscitaD(), c.uscitaD() + n);
        fatto += static_cast<std::size_t>(quanti);
        if (controllaStoria) {
            EXPECT_LE(c.inStoria(), std::max(c.prese() - 1, 0));
        }
    }
    return u;
}

TEST(ConvertitoreA48k, OutputsFollowTheRatioAndTheHistoryStaysShort) {
    for (double frequenza : {8'000.0, 44'100.0, 44'101.0, 96'000.0, 768'000.0}) {
        SCOPED_TRACE(frequenza);
        const auto c = ConvertitoreA48k::crea(4'096, frequenza);
        convertiTutto(*c, 1.0, [](double, int) { return 0.5f; }, true);
        const double atteso = static_cast<double>(c->ingressiTotali()) * c->su() / c->giu();
        // Outputs trail the input by the filter's half-length.
        EXPECT_NEAR(static_cast<double>(c->usciteTotali()), atteso, c->ritardo() * 6.0 + 2);
        EXPECT_LE(c->usciteTotali(), atteso);
    }
}

TEST(ConvertitoreA48k, DirectCurrentComesOutExactAtEveryPhase) {
    for (double frequenza : {8'000.0, 44'100.0, 44'101.0, 47'999.0, 96'000.0, 192'000.0}) {
        SCOPED_TRACE(frequenza);
        const auto c = ConvertitoreA48k::crea(4'096, frequenza);
        const auto u = convertiTutto(*c, 0.2, [](double, int canale) { return canale == 0 ? 0.7f : -0.3f; });
        // Past the warm-up every output, whatever its phase, is the input.
        for (std::size_t n = static_cast<std::size_t>(c->prese() * 6); n < u.s.size(); ++n) {
            ASSERT_NEAR(u.s[n], 0.7f, 2e-6f) << n;
            ASSERT_NEAR(u.d[n], -0.3f, 2e-6f) << n;
        }
    }
}

// Signal-to-noise ratio of the outputs against the exact sine at each
// output's instant (output n stands for input instant n / 48 000 s).
double snrDb(const Uscita& u, double hz, std::size_t margine) {
    double segnale = 0, rumore = 0;
    for (std::size_t n = margine; n < u.s.size(); ++n) {
        const double esatto = 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / 48'000.0);
        segnale += esatto * esatto;
        rumore += (u.s[n] - esatto) * (u.s[n] - esatto);
    }
    return 10 * std::log10(segnale / rumore);
}

struct Tono {
    double frequenza;
    double hz;
};
class SenoConvertito : public testing::TestWithParam<Tono> {};

TEST_P(SenoConvertito, ComesOutCleanAt48k) {
    const Tono t = GetParam();
    const auto c = ConvertitoreA48k::crea(4'096, t.frequenza);
    const auto u = convertiTutto(*c, 0.5, [&](double secondi, int) {
        return static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * t.hz * secondi));
    });
    // Skip the outputs that still see the zeros before input 0.
    EXPECT_GE(snrDb(u, t.hz, 48'000 / 50), 85.0);
}

INSTANTIATE_TEST_SUITE_P(Toni, SenoConvertito,
                         testing::Values(Tono{44'100, 1'000}, Tono{44'100, 5'000}, Tono{44'100, 15'000},
                                         Tono{96'000, 1'000}, Tono{96'000, 5'000}, Tono{96'000, 15'000},
                                         Tono{192'000, 1'000}, Tono{192'000, 5'000}, Tono{192'000, 15'000},
                                         Tono{8'000, 1'000}));

TEST(ConvertitoreA48k, AToneAboveTheOutputBandIsRemoved) {
    const auto c = ConvertitoreA48k::crea(4'096, 96'000);
    const auto u = convertiTutto(*c, 0.5, [](double secondi, int) {
        return static_cast<float>(std::sin(2 * std::numbers::pi * 30'000 * secondi));
    });
    double energia = 0;
    const std::size_t margine = 48'000 / 50;
    for (std::size_t n = margine; n < u.s.size(); ++n) {
        energia += u.s[n] * u.s[n];
    }
    // Against the full-scale input's mean power of 1/2.
    EXPECT_LT(10 * std::log10(energia / static_cast<double>(u.s.size() - margine) / 0.5), -85.0);
}

TEST(ConvertitoreA48k, InterleavedAndSplitInputsGiveTheSameOutput) {
    const auto interfogliato = ConvertitoreA48k::crea(512, 44'100);
    const auto separato = ConvertitoreA48k::crea(512, 44'100);
    std::vector<float> due(2 * 512), s(512), d(512);
    for (int i = 0; i < 512; ++i) {
        s[i] = due[2 * i] = std::sin(static_cast<float>(i) / 7);
        d[i] = due[2 * i + 1] = std::cos(static_cast<float>(i) / 5);
    }
    const int n = interfogliato->converti(due.data(), due.data() + 1, 2, 512);
    ASSERT_EQ(n, separato->converti(s.data(), d.data(), 1, 512));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(interfogliato->uscitaS()[i], separato->uscitaS()[i]);
        ASSERT_EQ(interfogliato->uscitaD()[i], separato->uscitaD()[i]);
    }
}

} // namespace
} // namespace orvanto
