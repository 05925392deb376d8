#include "sender/pipeline/EncoderProfile.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(EncoderProfileTest, ScreenChoiceOnlyLowersTheRateAndNeverOnWiFi) {
    const EncoderProfile intel{60'000'000, 90'000'000, 30, 60, "intel-tuned"};
    const EncoderProfile wifi{6'000'000, 9'000'000, 24, 24, "wifi-tuned"};
    struct Case {
        EncoderProfile profilo;
        std::int64_t scelta;
        NetworkInterfaceKind kind;
        EncoderProfile atteso;
    };
    const Case cases[] = {
        {intel, 24, NetworkInterfaceKind::ethernet,
         {60'000'000, 90'000'000, 24, 60, "intel-tuned · 24 fps (scelta per questo schermo)"}},
        {intel, 24, NetworkInterfaceKind::thunderbolt,
         {60'000'000, 90'000'000, 24, 60, "intel-tuned · 24 fps (scelta per questo schermo)"}},
        {intel, 24, NetworkInterfaceKind::unknown,
         {60'000'000, 90'000'000, 24, 60, "intel-tuned · 24 fps (scelta per questo schermo)"}},
        {wifi, 15, NetworkInterfaceKind::wifi, wifi},
        {intel, 60, NetworkInterfaceKind::ethernet, intel}, // never raised
        {intel, 30, NetworkInterfaceKind::ethernet, intel}, // equal is no change
        {intel, 0, NetworkInterfaceKind::ethernet, intel},
        {intel, -1, NetworkInterfaceKind::ethernet, intel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scelta << " on " << c.kind.rawValue());
        EXPECT_EQ(EncoderProfile::conFotogrammiDelloSchermo(c.profilo, c.scelta, c.kind), c.atteso);
    }
}

} // namespace
} // namespace orvanto
