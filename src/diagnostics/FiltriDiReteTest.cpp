#include "diagnostics/FiltriDiRete.hpp"

#include "platform/interfaces/InterfaceFixture.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using F = InterfaceFixture;

TEST(FiltriDiRete, TunnelsWithAnAddressJoinedElseNone) {
    InterfaceFixture fixture;
    fixture.link(F::hardware("enp3s0", "e1000e"));
    fixture.address("enp3s0", "192.168.1.5");
    EXPECT_EQ(FiltriDiRete::descrizione(fixture.info()), std::nullopt) << "a plain wired machine";

    fixture.link(F::software("tun0", 65534, 0x1001));
    fixture.link(F::software("wg0", 65534));
    fixture.link(F::software("ppp0", 512));
    fixture.address("tun0", "10.8.0.2");
    fixture.address("wg0", "10.9.0.1");
    fixture.address("ppp0", std::nullopt); // dialled, no address yet
    EXPECT_EQ(FiltriDiRete::descrizione(fixture.info()), std::optional<std::string>("tun0, wg0"));
}

} // namespace
} // namespace orvanto
