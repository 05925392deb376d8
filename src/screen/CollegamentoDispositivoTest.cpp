#include "screen/CollegamentoDispositivo.hpp"

#include "foundation/L10n.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using TC = TipoCollegamento;

std::string raggiungibile(TC tipo) { return L10n::format("sc.dispositivo.raggiungibile", {tipo.nomeDaMostrare()}); }
std::string collegato(TC tipo) { return L10n::format("sc.dispositivo.collegato", {tipo.nomeDaMostrare()}); }

TEST(CollegamentoDispositivo, TextColourAndWiFiBySessionAndRoute) {
    struct Caso {
        bool usb, sessione;
        TC dispositivo;
        std::optional<TC> strada;
        CollegamentoDispositivo atteso;
    };
    const Caso casi[] = {
        {false, false, TC::wifi, std::nullopt, {raggiungibile(TC::wifi), false, true}},
        // Out of session the session's route is not this device's.
        {false, false, TC::ethernet, TC::wifi, {raggiungibile(TC::ethernet), false, false}},
        {false, true, TC::wifi, TC::thunderbolt, {collegato(TC::thunderbolt), true, false}},
        {false, true, TC::ethernet, TC::wifi, {collegato(TC::wifi), true, true}},
        // In session with no known route: the device's link, and not Wi-Fi.
        {false, true, TC::wifi, std::nullopt, {collegato(TC::wifi), true, false}},
        {true, false, TC::sconosciuto, std::nullopt, {L10n::text("sc.dispositivo.cavo"), false, false}},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(CollegamentoDispositivo::calcola(caso.usb, caso.sessione, caso.dispositivo, caso.strada),
                  caso.atteso)
            << caso.usb << caso.sessione << caso.dispositivo.rawValue();
}

TEST(CollegamentoDispositivo, TextsAreFilled) {
    const auto c = CollegamentoDispositivo::calcola(false, true, TC::ethernet, TC::ethernet);
    EXPECT_NE(c.testo.find(TC(TC::ethernet).nomeDaMostrare()), std::string::npos) << c.testo;
    EXPECT_EQ(c.testo.find("%@"), std::string::npos) << c.testo;
}

} // namespace
} // namespace orvanto
