#include "mirror/ModelloSpecchio.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(ModelloSpecchio, ChosenBySizeEitherWayRound) {
    struct Caso {
        int larghezza;
        int altezza;
        const char* nome;
    };
    const Caso casi[] = {
        {1170, 2532, "iPhone 12 · 13 · 14 · 16e · 17e"},
        {2532, 1170, "iPhone 12 · 13 · 14 · 16e · 17e"},
        {1170, 2533, "iPhone"},
        {1400, 2000, "iPad"},
        {1399, 2000, "iPhone"},
        {1080, 2340, "iPhone 12 mini · 13 mini"},
        {2048, 1536, "iPad · iPad Air 2 · iPad mini · iPad Pro 9,7″"},
        {0, 0, "iPhone"},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(ModelloSpecchio::perMisura(caso.larghezza, caso.altezza).nome, caso.nome)
            << caso.larghezza << " × " << caso.altezza;
}

TEST(ModelloSpecchio, TurnedPictureGivesTheSameModel) {
    EXPECT_EQ(ModelloSpecchio::perMisura(2532, 1170), ModelloSpecchio::perMisura(1170, 2532));
    const auto modello = ModelloSpecchio::perMisura(1170, 2532);
    EXPECT_EQ(modello.tacca, TaccaSpecchio::tacca);
    EXPECT_EQ(modello.raggio, 0.121);
    EXPECT_EQ(modello.larghezzaTacca, 0.45);
    EXPECT_TRUE(modello.iPhone);
    EXPECT_FALSE(modello.tastoHome);
}

TEST(ModelloSpecchio, PlusSizesShareOneRow) {
    EXPECT_EQ(ModelloSpecchio::perMisura(1080, 1920), ModelloSpecchio::perMisura(1242, 2208));
    EXPECT_TRUE(ModelloSpecchio::perMisura(1080, 1920).tastoHome);
}

TEST(ModelloSpecchio, ElevenInchTabletsDifferOnlyByLabel) {
    auto a = ModelloSpecchio::perMisura(1668, 2388);
    auto b = ModelloSpecchio::perMisura(1668, 2420);
    EXPECT_NE(a.nome, b.nome);
    a.nome = b.nome = "";
    EXPECT_EQ(a, b);
}

TEST(ModelloSpecchio, FallbacksByShorterSide) {
    const auto telefono = ModelloSpecchio::perMisura(1170, 2533);
    EXPECT_EQ(telefono.tacca, TaccaSpecchio::tacca);
    EXPECT_EQ(telefono.raggio, 0.12);
    EXPECT_TRUE(telefono.iPhone);
    const auto tavoletta = ModelloSpecchio::perMisura(2000, 1400);
    EXPECT_EQ(tavoletta.tacca, TaccaSpecchio::nessuna);
    EXPECT_EQ(tavoletta.raggio, 0.022);
    EXPECT_FALSE(tavoletta.iPhone);
}

} // namespace
} // namespace orvanto
