#include "foundation/network/MacDaComandare.hpp"

#include "platform/interfaces/InterfaceFixture.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using T = TipoCollegamento;
using F = InterfaceFixture;

// Own interfaces: each flag adds one link of that kind with an address.
void macchina(InterfaceFixture& f, bool thunderbolt, bool filo, bool wifi) {
    if (thunderbolt) {
        f.link(F::software("thunderbolt0"));
        f.address("thunderbolt0", "169.254.1.1");
    }
    if (filo) {
        f.link(F::hardware("enp3s0", "r8169"));
        f.link(F::software("br0")); // another wire: a bridge over a card
        f.lower("br0", "enp3s0");
        f.address("br0", "10.0.0.9");
    }
    if (wifi) {
        f.link(F::wireless("wlan0"));
        f.address("wlan0", "192.168.1.40");
    }
}

TEST(MacDaComandare, BestCandidateFollowsKindOrderAndOwnInterfaces) {
    struct Caso {
        const char* nome;
        std::vector<Candidato> candidati;
        bool thunderbolt, filo, wifi;
        Candidato atteso;
    };
    const std::vector<Caso> casi = {
        {"Wi-Fi then another wire, on a wired machine: the wire, as Ethernet",
         {{T::wifi, "192.168.1.7"}, {T::altro, "10.0.0.7"}},
         false,
         true,
         true,
         {T::ethernet, "10.0.0.7"}},
        {"Thunderbolt wins over Ethernet",
         {{T::ethernet, "10.0.0.7"}, {T::thunderbolt, "169.254.9.9"}},
         true,
         true,
         false,
         {T::thunderbolt, "169.254.9.9"}},
        {"no own Thunderbolt: the next kind",
         {{T::thunderbolt, "169.254.9.9"}, {T::wifi, "192.168.1.7"}},
         false,
         false,
         true,
         {T::wifi, "192.168.1.7"}},
        {"only the first candidate of a kind is tried",
         {{T::wifi, "192.168.1.7"}, {T::wifi, "192.168.1.8"}},
         false,
         false,
         true,
         {T::wifi, "192.168.1.7"}},
        {"no kind served: the first candidate as it is",
         {{T::wifi, "192.168.1.7"}, {T::ethernet, "10.0.0.7"}},
         false,
         false,
         false,
         {T::wifi, "192.168.1.7"}},
        {"no candidate at all", {}, true, true, true, {T::sconosciuto, ""}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        InterfaceFixture f;
        macchina(f, caso.thunderbolt, caso.filo, caso.wifi);
        MacDaComandare mac{"Studio", "Studio", 5000, caso.candidati, std::nullopt};
        EXPECT_EQ(mac.miglioreCandidato(f.info()), caso.atteso);
        EXPECT_EQ(mac.ip(f.info()), caso.atteso.ip);
        EXPECT_EQ(mac.strada(f.info()), caso.atteso.tipo);
    }
}

TEST(MacDaComandare, AChosenRouteDecidesAddressAndKind) {
    InterfaceFixture f;
    macchina(f, true, true, true);
    MacDaComandare mac{"Studio", "Studio", 5000, {{T::thunderbolt, "169.254.9.9"}}, std::nullopt};
    mac.percorso = Percorso{"192.168.1.40", "wlan0", "Wi-Fi", T::wifi, "192.168.1.7"};
    EXPECT_EQ(mac.ip(f.info()), "192.168.1.7");
    EXPECT_EQ(mac.strada(f.info()), T::wifi);
}

TEST(MacDaComandare, DescriptionNamesTheAddressInUseAndItsLink) {
    InterfaceFixture f;
    macchina(f, true, true, false);
    MacDaComandare mac{"Mac di Anna", "Anna", 5000, {{T::wifi, "192.168.1.7"}, {T::thunderbolt, "169.254.9.9"}},
                       std::nullopt};
    EXPECT_EQ(mac.descrizione(f.info()), "Mac di Anna — 169.254.9.9:5000 via " + T(T::thunderbolt).nomeDaMostrare());
    mac.percorso = Percorso{"10.0.0.9", "br0", "br0", T::ethernet, "10.0.0.7"};
    EXPECT_EQ(mac.descrizione(f.info()), "Mac di Anna — 10.0.0.7:5000 via " + T(T::ethernet).nomeDaMostrare());
}

TEST(MacDaComandare, NamesSharedInTheListFallBackToTheServiceName) {
    const MacDaComandare anna{"Anna", "Anna", 5000, {}, std::nullopt};
    const MacDaComandare studio{"Studio", "Studio", 5000, {}, std::nullopt};
    const MacDaComandare studio2{"Studio", "Studio (2)", 5000, {}, std::nullopt};
    const std::vector<MacDaComandare> elenco{anna, studio, studio2};
    EXPECT_EQ(anna.nomeDaMostrare(elenco), "Anna");
    EXPECT_EQ(studio.nomeDaMostrare(elenco), "Studio");
    EXPECT_EQ(studio2.nomeDaMostrare(elenco), "Studio (2)");
    EXPECT_EQ(studio2.nomeDaMostrare({anna, studio2}), "Studio") << "alone in its list it keeps its name";
}

} // namespace
} // namespace orvanto
