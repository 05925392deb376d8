#include "diagnostics/InfoMac.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace orvanto {
namespace {

TEST(InfoMac, PeerRecordsBecomeOneLineAboutThePeer) {
    struct Case {
        std::string annuncio;
        std::optional<std::string> riga;
    };
    const Case cases[] = {
        {"MacBookPro16,1|14.5|4.0.1 (120)|MacBook Pro (16-inch, 2019)|Intel Core i9-9880H",
         "MacBook Pro (16-inch, 2019) · Intel Core i9-9880H · MacBookPro16,1 · macOS 14.5 · Orvanto 4.0.1 "
         "(120)"},
        {"MacBookPro16,1|14.5", "MacBookPro16,1 · MacBookPro16,1 · macOS 14.5"},
        // Empty later parts fall back as missing ones do.
        {"Mac14,3|13.6.1||||", "Mac14,3 · Mac14,3 · macOS 13.6.1"},
        {"Mac14,3|13.6.1|4.0|", "Mac14,3 · Mac14,3 · macOS 13.6.1 · Orvanto 4.0"},
        {"Mac14,3|13.6.1||Mac mini", "Mac mini · Mac14,3 · macOS 13.6.1"},
        {"Mac14,3|13.6.1|||Apple M2", "Mac14,3 · Apple M2 · Mac14,3 · macOS 13.6.1"},
        // A sixth part is not read.
        {"Mac14,3|14.0|4.0|Mac mini|Apple M2|extra",
         "Mac mini · Apple M2 · Mac14,3 · macOS 14.0 · Orvanto 4.0"},
        {"", std::nullopt},
        {"MacBookPro16,1", std::nullopt},
        {"|14.5|4.0|MacBook Pro|Intel", std::nullopt},
        {"MacBookPro16,1||4.0|MacBook Pro|Intel", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InfoMac::daAnnuncio(c.annuncio), c.riga) << c.annuncio;
}

TEST(InfoMac, ControlCharactersFromThePeerNeverReachTheLine) {
    EXPECT_EQ(InfoMac::daAnnuncio("Mac14,3\n|14.0\r|4.0|Mac\x1b[31m mini|\x7f"),
              "Mac[31m mini · Mac14,3 · macOS 14.0 · Orvanto 4.0");
    // An identifier made only of control characters is an empty one.
    EXPECT_EQ(InfoMac::daAnnuncio("\n\t|14.0"), std::nullopt);
}

} // namespace
} // namespace orvanto
