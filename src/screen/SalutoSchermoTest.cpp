#include "screen/SalutoSchermo.hpp"

#include "peer/Messaggio.hpp"
#include "screen/DecodificaFerma.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orvanto {
namespace {

using namespace SalutoSchermo;

TEST(SalutoSchermo, OnlyTheKnownCodesAreSignals) {
    const std::pair<std::uint16_t, std::optional<Segnale>> casi[] = {
        {0, std::nullopt},
        {1, Segnale::ferma},
        {2, std::nullopt},
        {9, std::nullopt},
        {10, Segnale::attendiCifre},
        {11, Segnale::attendiAvviso},
        {12, Segnale::strada},
        {13, Segnale::ritmo},
        {14, Segnale::decodifica},
        {15, Segnale::vadoInStop},
        {16, Segnale::tiAspetto},
        {17, Segnale::nonAspettarmi},
        {18, std::nullopt},
        {0xFFFF, std::nullopt},
    };
    for (const auto& [codice, atteso] : casi) EXPECT_EQ(segnaleDa(codice), atteso) << codice;
}

TEST(SalutoSchermo, ReasonsAboveBusyAreNone) {
    EXPECT_EQ(motivoDa(0), Motivo::decisione);
    EXPECT_EQ(motivoDa(2), Motivo::annullata);
    EXPECT_EQ(motivoDa(4), Motivo::occupato);
    EXPECT_EQ(motivoDa(5), std::nullopt);
}

TEST(SalutoSchermo, LinkCodesRoundTripAndUnknownOnesAreNone) {
    const std::pair<TipoCollegamento, std::uint32_t> casi[] = {
        {TipoCollegamento::thunderbolt, 1},
        {TipoCollegamento::ethernet, 2},
        {TipoCollegamento::wifi, 3},
        {TipoCollegamento::altro, 4},
    };
    for (const auto& [tipo, codice] : casi) {
        EXPECT_EQ(codiceStrada(tipo), codice) << tipo.rawValue();
        EXPECT_EQ(stradaDaCodice(codice), tipo) << codice;
    }
    EXPECT_EQ(codiceStrada(TipoCollegamento::sconosciuto), 0u);
    for (const std::uint32_t ignoto : {0u, 5u, 0xFFFFFFFFu}) EXPECT_EQ(stradaDaCodice(ignoto), std::nullopt);
}

TEST(SalutoSchermo, ADecoderReportIsClampedNeverRefused) {
    const float infinito = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Caso {
        std::uint8_t giu;
        std::uint32_t flag;
        float x;
        float y;
        DecodificaFerma attesa;
    };
    const Caso casi[] = {
        {0, 0, 1920, 1080, {"H.264", 0, 1920, 1080}},
        {1, 0xFFFFD8E6, 3840.9f, 2160, {"HEVC", -10010, 3840, 2160}},
        {2, 7, infinito, 150000, {"formato 2", 7, 0, 99999}},
        {255, 0x80000000, -5, nan, {"formato 255", std::numeric_limits<std::int32_t>::min(), 0, 0}},
    };
    for (const auto& c : casi) {
        const Messaggio m{.tipo = TipoMessaggio::schermo,
                          .giu = c.giu,
                          .codice = static_cast<std::uint16_t>(Segnale::decodifica),
                          .flag = c.flag,
                          .x = c.x,
                          .y = c.y};
        EXPECT_EQ(DecodificaFerma::da(m), c.attesa) << c.attesa.formato;
    }
}

TEST(SalutoSchermo, TheDecoderReportLineNamesThePeerWithoutItsControls) {
    const DecodificaFerma ferma{"HEVC", -12909, 5120, 2880};
    EXPECT_EQ(ferma.descrizione("Studio\n2"), "❌ Studio2 non riesce a leggere il video: HEVC a 5120×2880 non "
                                              "decodificabile (stato decoder=-12909)");
}

} // namespace
} // namespace orvanto
