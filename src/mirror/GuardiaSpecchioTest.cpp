#include "mirror/GuardiaSpecchio.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Conteggio = TelefoniSullaUSB::Conteggio;

// The watch as the window drives it: one tick a second on a clock moved by
// hand, the capture restarted whenever it says so.
struct Banco {
    GuardiaSpecchio guardia;
    GuardiaSpecchio::Istante adesso{};
    int secondo = 0;
    bool conSessione = true;
    bool sparito = false;
    std::vector<int> riavvii;
    std::vector<Conteggio> letture; // answered in turn, then "a phone"
    int chiamate = 0;

    GuardiaSpecchio::Esito tic() {
        adesso += 1s;
        ++secondo;
        const auto esito = guardia.ogniSecondo(adesso, sparito, conSessione, [this] {
            ++chiamate;
            if (letture.empty()) return Conteggio{1, false};
            const auto l = letture.front();
            letture.erase(letture.begin());
            return l;
        });
        if (esito.riavvia) {
            riavvii.push_back(secondo);
            guardia.catturaAvviata();
        }
        return esito;
    }
    // A second of ten frames, each of `impronta`, or of ten new pictures.
    GuardiaSpecchio::Esito secondoFermo(std::uint64_t impronta) {
        for (int i = 0; i < 10; ++i)
            guardia.fotogramma(impronta);
        return tic();
    }
    GuardiaSpecchio::Esito secondoVivo() {
        for (int i = 0; i < 10; ++i)
            guardia.fotogramma(static_cast<std::uint64_t>(secondo * 100 + i + 1));
        return tic();
    }
};

TEST(GuardiaSpecchio, FrozenPictureRestartsOnceUntilItChangesAndFreezesTenSecondsLater) {
    Banco b;
    b.secondoVivo();
    // The first second of the still picture holds its change: three more are whole.
    for (int i = 0; i < 4; ++i)
        b.secondoFermo(7);
    EXPECT_EQ(b.riavvii, std::vector<int>{5});
    // Still the same picture: the stretch has had its restart.
    for (int i = 0; i < 15; ++i)
        b.secondoFermo(7);
    EXPECT_EQ(b.riavvii, std::vector<int>{5});
    b.secondoVivo(); // second 21
    for (int i = 0; i < 4; ++i)
        b.secondoFermo(9);
    EXPECT_EQ(b.riavvii, (std::vector<int>{5, 25}));
}

TEST(GuardiaSpecchio, FrozenAgainSoonerWaitsForTheTenSeconds) {
    Banco b;
    b.secondoVivo();
    for (int i = 0; i < 4; ++i)
        b.secondoFermo(7); // restart at 5
    b.secondoVivo();       // 6
    for (int i = 0; i < 4; ++i)
        b.secondoFermo(8); // 10: only 5 s later
    EXPECT_EQ(b.riavvii, std::vector<int>{5});
    while (b.secondo < 20)
        b.secondoFermo(8);
    // More than 10 s after the first.
    EXPECT_EQ(b.riavvii, (std::vector<int>{5, 16}));
}

TEST(GuardiaSpecchio, NoFramesRestartAtThreeSecondsThenAboutEveryEleven) {
    Banco b;
    while (b.secondo < 36)
        b.tic();
    EXPECT_EQ(b.riavvii, (std::vector<int>{3, 14, 25, 36}));
}

TEST(GuardiaSpecchio, NoSessionNoRestartEver) {
    Banco b;
    b.conSessione = false;
    while (b.secondo < 40)
        b.tic();
    EXPECT_TRUE(b.riavvii.empty());
}

TEST(GuardiaSpecchio, GhostAtTheFifthSecondAndClearedByFrames) {
    Banco b;
    b.conSessione = false;
    b.letture.assign(10, Conteggio{0, false});
    for (int i = 1; i <= 4; ++i) {
        const auto esito = b.tic();
        EXPECT_FALSE(esito.fantasmaDa) << i;
    }
    // Read from the third second on, once a second.
    EXPECT_EQ(b.chiamate, 2);
    const auto quinto = b.tic();
    EXPECT_EQ(quinto.fantasmaDa, 5);
    EXPECT_TRUE(b.guardia.fantasma());
    // A ghost already: the bus is read no more.
    b.tic();
    EXPECT_EQ(b.chiamate, 3);
    const auto vivo = b.secondoVivo();
    EXPECT_TRUE(vivo.fantasmaFinito);
    EXPECT_FALSE(b.guardia.fantasma());
    EXPECT_FALSE(b.secondoVivo().fantasmaFinito);
}

TEST(GuardiaSpecchio, AFailedOrFoundReadingStartsTheRunAgain) {
    struct Caso {
        const char* nome;
        Conteggio terza;
    };
    for (const auto& caso : {Caso{"failed", {0, true}}, Caso{"a phone", {1, false}}}) {
        SCOPED_TRACE(caso.nome);
        Banco b;
        b.letture = {{0, false}, {0, false}, caso.terza, {0, false}, {0, false}, {0, false}};
        std::optional<int> da;
        while (b.secondo < 10 && !da)
            da = b.tic().fantasmaDa;
        EXPECT_EQ(da, 8);
    }
}

TEST(GuardiaSpecchio, WhileGoneNoGhostCheckButFramesStillCounted) {
    Banco b;
    b.letture.assign(10, Conteggio{0, false});
    b.sparito = true;
    while (b.secondo < 8)
        b.tic();
    EXPECT_EQ(b.chiamate, 0);
    EXPECT_FALSE(b.guardia.fantasma());
    b.secondoVivo();
    EXPECT_EQ(b.guardia.fotogrammiAlSecondo(), 10);
    // Back: its count of silent seconds begins again.
    b.sparito = false;
    b.guardia.tornato();
    std::optional<int> da;
    while (b.secondo < 20 && !da)
        da = b.tic().fantasmaDa;
    EXPECT_EQ(da, 5);
}

TEST(GuardiaSpecchio, FingerprintReadsTheOddSixteenthsOnly) {
    constexpr int lato = 32;
    constexpr int passo = 40; // padding past the width is never read
    std::vector<std::uint8_t> quadro(passo * lato, 0);
    const auto f = [&] { return GuardiaSpecchio::impronta(quadro.data(), passo, lato, lato); };
    const auto vuoto = f();
    struct Caso {
        int riga;
        int colonna;
        bool letto;
    };
    // Rows and columns 2, 6, … 30 are read (odd sixteenths of 32); 35 is padding.
    const Caso casi[] = {{2, 2, true},  {6, 10, true}, {30, 30, true}, {0, 0, false},
                         {3, 2, false}, {2, 3, false}, {2, 35, false}};
    for (const auto& caso : casi) {
        quadro.assign(quadro.size(), 0);
        quadro[caso.riga * passo + caso.colonna] = 0xAB;
        EXPECT_EQ(f() != vuoto, caso.letto) << caso.riga << ", " << caso.colonna;
    }
    EXPECT_EQ(GuardiaSpecchio::impronta(nullptr, passo, lato, lato), 0u);
}

} // namespace
} // namespace orvanto
