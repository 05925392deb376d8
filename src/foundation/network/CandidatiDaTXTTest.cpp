#include "foundation/network/CandidatiDaTXT.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanto {
namespace {

using T = TipoCollegamento;

BigliettoTXT::Mappa mappaTXT(std::initializer_list<std::pair<std::string, std::string>> voci) {
    BigliettoTXT::Mappa mappa;
    for (const auto& [chiave, valore] : voci)
        mappa[chiave] = BigliettoTXT::valore(valore);
    return mappa;
}

TEST(CandidatiDaTXT, ReadsAnnouncedAddressesAndKeepsOnlyTheLocalNetwork) {
    const std::vector<InterfacciaCavo> cgnat{{"eth0", T::ethernet, "eth0", "100.64.0.2"}};
    const std::vector<InterfacciaCavo> privata{{"eth0", T::ethernet, "eth0", "192.168.1.5"}};
    struct Caso {
        const char* caso;
        BigliettoTXT::Mappa record;
        std::vector<InterfacciaCavo> proprie;
        std::vector<Candidato> attesi;
        std::vector<std::string> scartati;
    };
    const std::vector<Caso> casi = {
        {"ips in its order", mappaTXT({{"ips", "tb:169.254.1.2,eth:10.0.0.7,wifi:192.168.1.9"}}), privata,
         {{T::thunderbolt, "169.254.1.2"}, {T::ethernet, "10.0.0.7"}, {T::wifi, "192.168.1.9"}}, {}},
        {"a public address off-link is dropped, the private one kept",
         mappaTXT({{"ips", "eth:8.8.8.8,wifi:192.168.1.9"}}), privata, {{T::wifi, "192.168.1.9"}}, {"8.8.8.8"}},
        {"CGNAT address in an own subnet", mappaTXT({{"ips", "eth:100.64.0.9"}}), cgnat, {{T::ethernet, "100.64.0.9"}},
         {}},
        {"CGNAT address elsewhere", mappaTXT({{"ips", "eth:100.64.0.9"}}), privata, {}, {"100.64.0.9"}},
        {"nine valid items give eight",
         mappaTXT({{"ips", "eth:10.0.0.1,eth:10.0.0.2,eth:10.0.0.3,eth:10.0.0.4,eth:10.0.0.5,eth:10.0.0.6,"
                         "eth:10.0.0.7,eth:10.0.0.8,eth:10.0.0.9"}}),
         privata,
         {{T::ethernet, "10.0.0.1"}, {T::ethernet, "10.0.0.2"}, {T::ethernet, "10.0.0.3"}, {T::ethernet, "10.0.0.4"},
          {T::ethernet, "10.0.0.5"}, {T::ethernet, "10.0.0.6"}, {T::ethernet, "10.0.0.7"}, {T::ethernet, "10.0.0.8"}},
         {}},
        {"eth_ip without ips", mappaTXT({{"eth_ip", "10.0.0.7"}}), privata, {{T::ethernet, "10.0.0.7"}}, {}},
        {"ips with no valid entry falls back to the single keys",
         mappaTXT({{"ips", "eth:nonsense,zz:10.0.0.1"}, {"wifi_ip", "192.168.1.9"}, {"tb_ip", "169.254.1.2"}}), privata,
         {{T::thunderbolt, "169.254.1.2"}, {T::wifi, "192.168.1.9"}}, {}},
        {"ips whose every entry is filtered also falls back",
         mappaTXT({{"ips", "eth:8.8.8.8"}, {"eth_ip", "10.0.0.7"}}), privata, {{T::ethernet, "10.0.0.7"}}, {"8.8.8.8"}},
        {"single keys are filtered too and invalid ones skipped",
         mappaTXT({{"tb_ip", "1.1.1.1"}, {"eth_ip", "10.0.0.300"}, {"wifi_ip", "192.168.1.9"}}), privata,
         {{T::wifi, "192.168.1.9"}}, {"1.1.1.1"}},
        {"ips is used alone when it gives any", mappaTXT({{"ips", "wifi:192.168.1.9"}, {"eth_ip", "10.0.0.7"}}), privata,
         {{T::wifi, "192.168.1.9"}}, {}},
        {"no address at all", mappaTXT({{"nome", "Studio"}}), privata, {}, {}},
    };
    for (const auto& caso : casi) {
        const auto letti = candidatiDaTXT(caso.record, caso.proprie);
        EXPECT_EQ(letti.candidati, caso.attesi) << caso.caso;
        EXPECT_EQ(letti.scartati, caso.scartati) << caso.caso;
    }
}

} // namespace
} // namespace orvanto
