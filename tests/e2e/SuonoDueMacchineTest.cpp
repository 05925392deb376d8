// A session's sound between two simulated machines, and the tools that judge
// it: the level, frequency and gaps of a recorded tone, and the datagrams
// caught on the receiver's cable.

#include "support/CatturaCavo.hpp"
#include "support/MisureSuono.hpp"
#include "support/MittenteAudio.hpp"
#include "support/TwoMachines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

std::vector<float> tonoDiProva(double hz, double dbfs, double secondi) {
    std::vector<float> campioni(static_cast<std::size_t>(48'000 * secondi));
    const double ampiezza = std::pow(10.0, dbfs / 20);
    for (std::size_t i = 0; i < campioni.size(); ++i)
        campioni[i] = static_cast<float>(ampiezza * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48'000));
    return campioni;
}

TEST(MisureSuono, ReadTheLevelAndFrequencyOfATone) {
    struct Caso {
        double hz, dbfs;
    };
    for (const Caso c : {Caso{1'000, -12}, Caso{1'000, -30.06}, Caso{440, -6}}) {
        const auto t = misureSuono::tono(tonoDiProva(c.hz, c.dbfs, 1));
        ASSERT_TRUE(t) << c.hz << " Hz at " << c.dbfs;
        EXPECT_NEAR(t->livelloDb, c.dbfs, 0.1) << c.hz << " Hz";
        EXPECT_NEAR(t->hz, c.hz, c.hz / 100) << c.dbfs << " dBFS";
    }
    EXPECT_FALSE(misureSuono::tono(std::vector<float>(48'000, 0.0f))) << "silence has no tone";
}

TEST(MisureSuono, CountTheMillisecondsMissingFromATone) {
    struct Caso {
        const char* cosa;
        std::vector<std::pair<double, double>> buchi; // start and length, ms
        float quieto;                                 // the scale of 10 ms in the middle
        std::size_t almeno, alPiu;
    };
    for (const Caso& c : {
             Caso{"a whole tone", {}, 1, 0, 0},
             Caso{"one concealed packet", {{300, 5}}, 1, 4, 6},
             Caso{"an underrun of 40 ms and a packet", {{200, 40}, {700.5, 5}}, 1, 43, 46},
             Caso{"a stretch 4.4 dB quieter", {}, 0.6f, 0, 0},
             Caso{"a stretch 8 dB quieter", {}, 0.4f, 10, 10},
         }) {
        auto campioni = tonoDiProva(1'000, -12, 1);
        for (const auto& [da, quanto] : c.buchi)
            std::fill_n(campioni.begin() + static_cast<std::ptrdiff_t>(da * 48), static_cast<std::ptrdiff_t>(quanto * 48), 0.0f);
        for (std::size_t i = 24'000; i < 24'480; ++i) campioni[i] *= c.quieto;
        const auto m = misureSuono::mancanze(campioni);
        EXPECT_EQ(m.millisecondi, 1'000u) << c.cosa;
        EXPECT_GE(m.mancanti, c.almeno) << c.cosa;
        EXPECT_LE(m.mancanti, c.alPiu) << c.cosa;
    }
}

// Two datagrams over the cable to the audio port, nobody reading it there: a
// sealed packet of a tone and the same header over the tone's plain samples.
TEST(CatturaCavo, CatchesWhatArrivesOnTheCableAndTellsSealedSoundFromPlain) {
    TwoMachines macchine(ORVANTO_SOURCE_DIR, false);
    if (!macchine.ready()) GTEST_SKIP() << macchine.failure();
    CatturaCavo cattura(macchine.receiver().inside, TwoMachines::cable, 5001);
    ASSERT_TRUE(cattura.pronta());

    const auto chiave = Crypto::randomKey();
    const auto sigillato = audioDiProva::Mittente::sigilla(7, chiave);
    std::vector<std::uint8_t> chiaro(sigillato.begin(), sigillato.begin() + 16);
    for (int i = 0; i < 480; ++i) {
        const auto v = static_cast<std::uint16_t>(audioDiProva::campioneTono(7 * 240 + i / 2));
        chiaro.push_back(static_cast<std::uint8_t>(v & 0xff));
        chiaro.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    chiaro.resize(sigillato.size());

    const int presa = socketInNetworkOf(macchine.sender().inside, AF_INET, SOCK_DGRAM);
    ASSERT_GE(presa, 0);
    sockaddr_in la{};
    la.sin_family = AF_INET;
    la.sin_port = htons(5001);
    ::inet_pton(AF_INET, macchine.receiver().address.c_str(), &la.sin_addr);
    // One to another port first: not caught.
    sockaddr_in altra = la;
    altra.sin_port = htons(5002);
    ::sendto(presa, chiaro.data(), chiaro.size(), 0, reinterpret_cast<sockaddr*>(&altra), sizeof altra);
    for (const std::uint8_t* dati : std::initializer_list<const std::uint8_t*>{sigillato.data(), chiaro.data()})
        ::sendto(presa, dati, sigillato.size(), 0, reinterpret_cast<sockaddr*>(&la), sizeof la);
    ::close(presa);

    const auto presi = cattura.prossimi(2, 10s);
    ASSERT_EQ(presi.size(), 2u);
    for (const auto& d : presi) {
        ASSERT_EQ(d.size(), 992u);
        EXPECT_EQ(std::string(d.begin(), d.begin() + 2), "KA");
        EXPECT_EQ(d[2], 1);
    }
    EXPECT_EQ(presi[0], std::vector<std::uint8_t>(sigillato.begin(), sigillato.end()));
    const auto corpo = [](const std::vector<std::uint8_t>& d) { return std::span(d).subspan(16, 960); };
    EXPECT_LT(std::abs(correlazioneVicini(corpo(presi[0]))), 0.2);
    EXPECT_GT(correlazioneVicini(corpo(presi[1])), 0.95);
}

} // namespace
} // namespace orvanto
