#include "sender/pipeline/TendinaFotogrammi.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(TendinaFotogrammiTest, WiFiThenFixedThenFree) {
    struct Case {
        std::int64_t scelta;
        bool wifi, fermo;
        TendinaFotogrammi attesa;
        bool diversa;
    };
    const Case cases[] = {
        {60, true, true, {30, false, "launchwindow.virtual_display.fps.wifi"}, false},
        {60, true, false, {60, false, "launchwindow.virtual_display.fps.wifi"}, false}, // Wi-Fi still shows the choice
        {60, false, true, {30, false, "launchwindow.virtual_display.fps.fermo"}, false},
        {60, false, false, {60, true, "nota"}, true},
        {30, false, false, {30, true, "nota"}, false},
        {24, false, false, {24, true, "nota"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scelta << " wifi " << c.wifi << " fermo " << c.fermo);
        const auto tendina = TendinaFotogrammi::calcola(c.scelta, c.wifi, c.fermo, "nota");
        EXPECT_EQ(tendina, c.attesa);
        EXPECT_EQ(tendina.diversaDaTrenta(), c.diversa);
    }
}

} // namespace
} // namespace orvanto
