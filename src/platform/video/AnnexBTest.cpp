#include "platform/video/AnnexB.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Case {
    const char* name;
    Bytes in;
    Bytes out;
};

class AnnexBRewrite : public ::testing::TestWithParam<Case> {};

TEST_P(AnnexBRewrite, EveryNalUnitGetsAFourByteStartCode) {
    Bytes out{9, 9};
    ASSERT_TRUE(AnnexB::rewriteStartCodes(GetParam().in, out));
    EXPECT_EQ(out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnexBRewrite,
    ::testing::Values(
        Case{"ThreeByteCodes", {0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB},
             {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB}},
        Case{"MixedCodes", {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0, 0, 0, 1, 0x65, 0x11},
             {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0, 0, 0, 1, 0x65, 0x11}},
        // Zero bytes before a start code are padding, not part of the unit.
        Case{"TrailingZeros", {0, 0, 1, 0x67, 0xAA, 0, 0, 0, 0, 1, 0x68, 0xBB, 0, 0},
             {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB}},
        Case{"LeadingPadding", {0, 0, 0, 0, 0, 1, 0x67}, {0, 0, 0, 1, 0x67}},
        // Emulation prevention keeps 00 00 03 01 from reading as a start code.
        Case{"EmulationPrevention", {0, 0, 1, 0x65, 0, 0, 3, 1, 0, 0, 3, 0, 0xFF},
             {0, 0, 0, 1, 0x65, 0, 0, 3, 1, 0, 0, 3, 0, 0xFF}},
        // Bytes of 1 that are not start codes, next to real ones.
        Case{"OnesInPayload", {0, 0, 1, 0x41, 1, 1, 0, 1, 0, 0, 1, 0x41, 0, 1},
             {0, 0, 0, 1, 0x41, 1, 1, 0, 1, 0, 0, 0, 1, 0x41, 0, 1}},
        Case{"EmptyUnitSkipped", {0, 0, 1, 0, 0, 1, 0x68}, {0, 0, 0, 1, 0x68}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnnexB, ManySlicesOfOneAccessUnit) {
    Bytes in{0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE};
    Bytes expected{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE};
    for (int slice = 0; slice < 40; ++slice) {
        Bytes nal{0x65, static_cast<std::uint8_t>(0x80 + slice), 0, 0, 3, 0, 0x12};
        in.insert(in.end(), {0, 0, 1});
        in.insert(in.end(), nal.begin(), nal.end());
        expected.insert(expected.end(), {0, 0, 0, 1});
        expected.insert(expected.end(), nal.begin(), nal.end());
    }
    Bytes out;
    ASSERT_TRUE(AnnexB::rewriteStartCodes(in, out));
    EXPECT_EQ(out, expected);
}

TEST(AnnexB, BytesThatAreNotAnnexBAreRefused) {
    const Bytes cases[] = {
        {},
        {0x67, 0xAA, 0xBB, 0xCC},          // length-prefixed or raw
        {0xFF, 0, 0, 1, 0x67},             // data before the first start code
        {0, 0, 0, 1, 0, 0, 0, 1},          // start codes without units
        {0, 0, 1},
    };
    for (const Bytes& in : cases) {
        Bytes out{1, 2, 3};
        EXPECT_FALSE(AnnexB::rewriteStartCodes(in, out)) << ::testing::PrintToString(in);
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
} // namespace orvanto
