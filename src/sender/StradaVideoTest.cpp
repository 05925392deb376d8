#include "sender/StradaVideo.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using Ricevitori = std::vector<BonjourBrowser::FoundReceiver>;
using K = NetworkInterfaceKind;
using T = TipoCollegamento;

Percorso percorso(std::string ip, TipoCollegamento tipo, std::string sorgente = "10.0.0.1") {
    return {.sorgente = std::move(sorgente),
            .bsd = "eth0",
            .nome = "Ethernet",
            .tipo = tipo,
            .ip = std::move(ip)};
}

TEST(StradaVideo, LinkKindsMapBothWays) {
    EXPECT_EQ(StradaVideo::tipoDaCollegamento(T::thunderbolt), K::thunderbolt);
    EXPECT_EQ(StradaVideo::tipoDaCollegamento(T::ethernet), K::ethernet);
    EXPECT_EQ(StradaVideo::tipoDaCollegamento(T::altro), K::ethernet);
    EXPECT_EQ(StradaVideo::tipoDaCollegamento(T::wifi), K::wifi);
    EXPECT_EQ(StradaVideo::tipoDaCollegamento(T::sconosciuto), K::unknown);
    EXPECT_EQ(StradaVideo::collegamentoDaTipo(K::thunderbolt), T::thunderbolt);
    EXPECT_EQ(StradaVideo::collegamentoDaTipo(K::ethernet), T::ethernet);
    EXPECT_EQ(StradaVideo::collegamentoDaTipo(K::wifi), T::wifi);
    EXPECT_EQ(StradaVideo::collegamentoDaTipo(K::unknown), T::sconosciuto);
}

TEST(StradaVideo, APairedSessionTakesOnlyTheLinksRoute) {
    const Ricevitori trovati{{"169.254.3.4", K::thunderbolt, 5000},
                             {"10.0.0.7", K::ethernet, 5002},
                             {"192.168.1.9", K::wifi, 5002},
                             {"10.0.0.7", K::wifi, 5003}};
    struct Case {
        const char* what;
        std::optional<Percorso> percorso;
        bool wifiPermesso;
        Ricevitori attesi;
    };
    const Case cases[] = {
        {"a start of its own keeps every receiver, for failover", std::nullopt, false, trovati},
        {"the link's route alone, with the link's kind and its address's announced port",
         percorso("10.0.0.7", T::altro),
         true,
         {{"10.0.0.7", K::ethernet, 5002}}},
        {"a link to an address the announcement does not carry goes nowhere",
         percorso("169.254.9.9", T::thunderbolt),
         true,
         {}},
        {"a Wi-Fi link while Wi-Fi is not allowed goes nowhere", percorso("192.168.1.9", T::wifi), false, {}},
        {"a Wi-Fi link while Wi-Fi is allowed",
         percorso("192.168.1.9", T::wifi),
         true,
         {{"192.168.1.9", K::wifi, 5002}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StradaVideo::primaLaStrada(trovati, c.percorso, c.wifiPermesso), c.attesi) << c.what;
    EXPECT_EQ(StradaVideo::primaLaStrada({}, percorso("10.0.0.7", T::ethernet), true), Ricevitori{});
}

TEST(StradaVideo, PathDecidesLinkAndSourceOnlyForItsOwnAddress) {
    const auto strada = percorso("10.0.0.7", T::altro, "10.0.0.2");
    EXPECT_EQ(StradaVideo::collegamentoPer("10.0.0.7", K::wifi, strada), T::altro);
    EXPECT_EQ(StradaVideo::collegamentoPer("10.0.0.8", K::wifi, strada), T::wifi);
    EXPECT_EQ(StradaVideo::collegamentoPer("10.0.0.7", K::unknown, std::nullopt), T::sconosciuto);
    EXPECT_EQ(StradaVideo::sorgentePer("10.0.0.7", strada), "10.0.0.2");
    EXPECT_EQ(StradaVideo::sorgentePer("10.0.0.8", strada), std::nullopt);
    EXPECT_EQ(StradaVideo::sorgentePer("10.0.0.7", std::nullopt), std::nullopt);
}

TEST(StradaVideo, SourceStillPresent) {
    const std::vector<std::string> mie{"10.0.0.2", "192.168.1.4", "0.0.0.0"};
    EXPECT_TRUE(StradaVideo::sorgenteAncoraPresente("10.0.0.2", mie));
    EXPECT_FALSE(StradaVideo::sorgenteAncoraPresente("10.0.0.3", mie));
    EXPECT_FALSE(StradaVideo::sorgenteAncoraPresente("0.0.0.0", mie));
    EXPECT_FALSE(StradaVideo::sorgenteAncoraPresente(std::nullopt, mie));
    EXPECT_FALSE(StradaVideo::sorgenteAncoraPresente("10.0.0.2", {}));
}

} // namespace
} // namespace orvanto
