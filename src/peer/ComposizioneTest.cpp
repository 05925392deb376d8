#include "peer/Composizione.hpp"

#include "platform/interfaces/InterfaceFixture.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using F = InterfaceFixture;
using Composizione::Sorgente;

std::string testo(const std::optional<Sorgente>& s) {
    return s ? s->ip + " " + s->bsd : "nessuna";
}

TEST(Composizione, ALinkLocalTargetLeavesFromTheInterfaceOfItsLinkAndOthersOnlyByTheirRoute) {
    struct Caso {
        const char* caso;
        bool thunderbolt;
        bool ethernet;
        std::optional<Percorso> percorso;
        std::string destinazione;
        TipoCollegamento strada;
        std::string attesa;
    };
    const Percorso verificato{"10.0.0.9", "enp3s0", "Studio", TipoCollegamento::ethernet, "10.0.0.20"};
    const Caso casi[] = {
        {"a verified route", true, true, verificato, "169.254.7.7", TipoCollegamento::thunderbolt,
         "10.0.0.9 enp3s0"},
        {"link-local over Thunderbolt", true, true, std::nullopt, "169.254.7.7",
         TipoCollegamento::thunderbolt, "169.254.1.1 thunderbolt0"},
        {"link-local over Ethernet", true, true, std::nullopt, "169.254.7.7", TipoCollegamento::ethernet,
         "10.0.0.9 enp3s0"},
        {"link-local without its kind: the first wire", false, true, std::nullopt, "169.254.7.7",
         TipoCollegamento::thunderbolt, "10.0.0.9 enp3s0"},
        {"link-local without any wire", false, false, std::nullopt, "169.254.7.7",
         TipoCollegamento::thunderbolt, "nessuna"},
        {"link-local over Wi-Fi", true, true, std::nullopt, "169.254.7.7", TipoCollegamento::wifi,
         "192.168.1.40 wlan0"},
        {"another network without a route", true, true, std::nullopt, "10.0.0.20", TipoCollegamento::ethernet,
         "nessuna"},
    };
    for (const auto& c : casi) {
        InterfaceFixture f;
        if (c.thunderbolt) {
            f.link(F::software("thunderbolt0"));
            f.address("thunderbolt0", "169.254.1.1");
        }
        if (c.ethernet) {
            f.link(F::hardware("enp3s0", "r8169"));
            f.address("enp3s0", "10.0.0.9");
        }
        f.link(F::wireless("wlan0"));
        f.address("wlan0", "192.168.1.40");
        EXPECT_EQ(testo(Composizione::sorgenteDi(c.percorso, c.destinazione, c.strada, f.info())), c.attesa)
            << c.caso;
    }
}

TEST(Composizione, ATargetThatIsNotIPv4OrAPortOutOfRangeIsRefusedBeforeAnyConnect) {
    const auto passo = [](const std::string& destinazione, int porta) {
        try {
            ::close(Composizione::connetti(destinazione, porta, std::nullopt));
        } catch (const Composizione::Guasto& g) {
            return std::make_pair(g.passo, g.numero);
        }
        return std::make_pair(Composizione::Guasto::Passo::socket, 0);
    };
    EXPECT_EQ(passo("orvanto.local", 5000), std::make_pair(Composizione::Guasto::Passo::indirizzo, EINVAL));
    EXPECT_EQ(passo("127.0.0.1", 0), std::make_pair(Composizione::Guasto::Passo::connect, EINVAL));
    EXPECT_EQ(passo("127.0.0.1", 65536), std::make_pair(Composizione::Guasto::Passo::connect, EINVAL));
}

} // namespace
} // namespace orvanto
