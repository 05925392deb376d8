#include "screen/CollegamentoDispositivo.hpp"

#include "foundation/L10n.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using T = TipoCollegamento;

std::string raggiungibile(T tipo) { return L10n::format("sc.dispositivo.raggiungibile", {tipo.nomeDaMostrare()}); }
std::string collegato(T tipo) { return L10n::format("sc.dispositivo.collegato", {tipo.nomeDaMostrare()}); }

TEST(CollegamentoDispositivo, TextColourAndWiFiBySessionAndRoute) {
    struct Caso {
        bool usb, sessione;
        T dispositivo;
        std::optional<T> strada;
        CollegamentoDispositivo atteso;
    };
    const Caso casi[] = {
        {false, false, T::wifi, std::nullopt, {raggiungibile(T::wifi), false, true}},
        // Out of session the session's route is not this device's.
        {false, false, T::ethernet, T::wifi, {raggiungibile(T::ethernet), false, false}},
        {false, true, T::wifi, T::thunderbolt, {collegato(T::thunderbolt), true, false}},
        {false, true, T::ethernet, T::wifi, {collegato(T::wifi), true, true}},
        // In session with no known route: the device's link, and not Wi-Fi.
        {false, true, T::wifi, std::nullopt, {collegato(T::wifi), true, false}},
        {true, false, T::sconosciuto, std::nullopt, {L10n::text("sc.dispositivo.cavo"), false, false}},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(CollegamentoDispositivo::calcola(caso.usb, caso.sessione, caso.dispositivo, caso.strada),
                  caso.atteso)
            << caso.usb << caso.sessione << caso.dispositivo.rawValue();
}

TEST(CollegamentoDispositivo, TextsAreFilled) {
    const auto c = CollegamentoDispositivo::calcola(false, true, T::ethernet, T::ethernet);
    EXPECT_NE(c.testo.find(T(T::ethernet).nomeDaMostrare()), std::string::npos) << c.testo;
    EXPECT_EQ(c.testo.find("%@"), std::string::npos) << c.testo;
}

} // namespace
} // namespace orvanto
