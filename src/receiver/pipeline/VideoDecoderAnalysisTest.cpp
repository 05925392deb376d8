#include "receiver/pipeline/VideoDecoder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::span<const std::uint8_t> span) { return {span.begin(), span.end()}; }

// Each unit behind 00 00 00 01, as our sender writes a frame.
Bytes frameOf(const std::vector<Bytes>& units) {
    Bytes frame;
    for (const auto& unit : units) {
        frame.insert(frame.end(), {0, 0, 0, 1});
        frame.insert(frame.end(), unit.begin(), unit.end());
    }
    return frame;
}

std::string name(DetectedCodec codec) {
    return codec == DetectedCodec::hevc ? "hevc" : codec == DetectedCodec::h264 ? "h264" : "unknown";
}

struct SplitCase {
    const char* name;
    Bytes frame;
    std::vector<Bytes> units;
};

TEST(VideoDecoderAnalysis, SplitsAtFourByteStartCodesOnly) {
    const SplitCase cases[] = {
        {"three bytes", {0, 0, 1}, {}},
        {"zeros", Bytes(16, 0), {}},
        {"nothing after a start code at the end", {0, 0, 0, 1, 0x67, 0xaa, 0, 0, 0, 1}, {{0x67, 0xaa}}},
        {"adjacent start codes", {0, 0, 0, 1, 0, 0, 0, 1, 0x68, 0xbb}, {{0x68, 0xbb}}},
        {"three-byte codes belong to the unit",
         {0, 0, 0, 1, 0x67, 0xaa, 0, 0, 1, 0x68, 0xbb, 0, 0, 1, 0x65, 0xcc},
         {{0x67, 0xaa, 0, 0, 1, 0x68, 0xbb, 0, 0, 1, 0x65, 0xcc}}},
        {"leading bytes are ignored", {0xff, 0x12, 0, 0, 1, 0, 0, 0, 1, 0x67, 0xaa}, {{0x67, 0xaa}}},
        {"more zeros before the code", {0, 0, 0, 0, 0, 1, 0x67, 0, 0, 0, 0, 1, 0x68}, {{0x67, 0}, {0x68}}},
        {"a code without its 01", {0, 0, 0, 1, 0x65, 0, 0, 0}, {{0x65, 0, 0, 0}}},
        {"a one-byte frame", {1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> units;
        for (auto unit : VideoDecoder::nalUnits(c.frame)) units.push_back(bytesOf(unit));
        EXPECT_EQ(units, c.units);
        EXPECT_TRUE(VideoDecoder::analyseFrame(c.frame, DetectedCodec::unknown).decodable.size() <= units.size());
    }
}

struct SortCase {
    const char* name;
    DetectedCodec before;
    std::vector<Bytes> units;
    DetectedCodec after;
    std::optional<Bytes> sps, pps, vps;
    std::vector<Bytes> slices;
    std::size_t decodable;
};

TEST(VideoDecoderAnalysis, TellsTheCodecFromParameterSetsAndSortsTheUnits) {
    const Bytes sps264{0x67, 0x64, 0x00, 0x1f}, pps264{0x68, 0xee}, sei264{0x06, 0x05}, idr264{0x65, 0x88},
        p264{0x41, 0x9a};
    const Bytes vps{0x40, 0x01, 0x0c}, sps{0x42, 0x01, 0x01}, pps{0x44, 0x01, 0xc1}, sei{0x4e, 0x01, 0x05},
        idr{0x26, 0x01, 0xaf}, trail{0x02, 0x01, 0xd0};
    const auto unknown = DetectedCodec::unknown, h264 = DetectedCodec::h264, hevc = DetectedCodec::hevc;
    const SortCase cases[] = {
        {"H.264 keyframe", unknown, {sps264, pps264, sei264, idr264, idr264}, h264, sps264, pps264, {}, {idr264, idr264}, 4},
        {"HEVC keyframe", unknown, {vps, sps, pps, sei, idr, idr}, hevc, sps, pps, vps, {idr, idr}, 5},
        {"a PPS header is also HEVC's IDR_N_LP", unknown, {{0x28, 0x01}}, unknown, {}, Bytes{0x28, 0x01}, {}, {}, 1},
        {"a PPS alone tells nothing", unknown, {pps264}, unknown, {}, pps264, {}, {}, 1},
        {"H.264 slices before any SPS", unknown, {p264, p264}, unknown, {}, {}, {}, {p264, p264}, 2},
        {"HEVC slices before any VPS are no H.264 slices", unknown, {trail, trail}, unknown, {}, {}, {}, {}, 0},
        {"an SPS without nal_ref_idc", unknown, {{0x07, 0x64}}, unknown, Bytes{0x07, 0x64}, {}, {}, {}, 1},
        {"a forbidden bit", unknown, {{0x87, 0x64}, {0xc0, 0x01}}, unknown, Bytes{0x87, 0x64}, {}, {}, {}, 1},
        {"a VPS header with temporal id 0", unknown, {{0x40, 0x00}}, unknown, {}, {}, {}, {}, 0},
        {"a VPS header of layer 1", unknown, {{0x40, 0x09}}, unknown, {}, {}, {}, {}, 0},
        {"a VPS type with the layer's high bit", unknown, {{0x41, 0x01}}, unknown, {}, {}, {}, {Bytes{0x41, 0x01}}, 1},
        {"HEVC after H.264 switches", h264, {vps, sps, pps, idr}, hevc, sps, pps, vps, {idr}, 4},
        {"H.264 after HEVC switches", hevc, {sps264, pps264, idr264}, h264, sps264, pps264, {}, {idr264}, 3},
        {"HEVC P-frame", hevc, {{0x46, 0x01}, trail}, hevc, {}, {}, {}, {trail}, 1},
        {"HEVC slice types",
         hevc,
         {{0x00, 0x01}, {0x12, 0x01}, {0x14, 0x01}, {0x1e, 0x01}, {0x20, 0x01}, {0x2a, 0x01}, {0x2c, 0x01},
          {0x3e, 0x01}, {0x46, 0x01}, {0x7e, 0x01}},
         hevc,
         {},
         {},
         {},
         {{0x00, 0x01}, {0x12, 0x01}, {0x20, 0x01}, {0x2a, 0x01}},
         4},
        {"the last of two SPS", unknown, {sps264, {0x67, 0x4d}, pps264}, h264, Bytes{0x67, 0x4d}, pps264, {}, {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = frameOf(c.units);
        const auto analysis = VideoDecoder::analyseFrame(frame, c.before);
        EXPECT_EQ(name(analysis.codec), name(c.after));
        auto optionalBytes = [](const auto& span) { return span ? std::optional<Bytes>(bytesOf(*span)) : std::nullopt; };
        EXPECT_EQ(optionalBytes(analysis.sps), c.sps);
        EXPECT_EQ(optionalBytes(analysis.pps), c.pps);
        EXPECT_EQ(optionalBytes(analysis.vps), c.vps);
        std::vector<Bytes> slices;
        for (auto slice : analysis.slices) slices.push_back(bytesOf(slice));
        EXPECT_EQ(slices, c.slices);
        EXPECT_EQ(analysis.decodable.size(), c.decodable);
    }
}

// The scan as it reads in words: position by position, a start code is
// four bytes 00 00 00 01 and the scan goes on after them.
std::vector<Bytes> referenceUnits(const Bytes& frame) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 < frame.size();) {
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 0 && frame[i + 3] == 1) {
            starts.push_back(i);
            i += 4;
        } else {
            ++i;
        }
    }
    std::vector<Bytes> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : frame.size();
        if (end > starts[k] + 4) units.emplace_back(frame.begin() + long(starts[k] + 4), frame.begin() + long(end));
    }
    return units;
}

TEST(VideoDecoderAnalysis, SplitsRandomBytesAsTheBytewiseScanDoes) {
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    };
    for (int round = 0; round < 20000; ++round) {
        Bytes frame(next() % 40);
        // Mostly zeros and ones, so that start codes of every length meet.
        for (auto& byte : frame) byte = std::uint8_t(next() % 4 == 0 ? next() : next() % 3 == 0 ? 1 : 0);
        std::vector<Bytes> units;
        for (auto unit : VideoDecoder::nalUnits(frame)) units.push_back(bytesOf(unit));
        ASSERT_EQ(units, referenceUnits(frame)) << "round " << round;
    }
}

TEST(VideoDecoderAnalysis, DecodableUnitsKeepTheFrameOrder) {
    const Bytes sps{0x67, 0x64}, pps{0x68, 0xee}, sei{0x06, 0x05}, a{0x65, 0x01}, b{0x65, 0x02};
    const Bytes frame = frameOf({sei, sps, pps, a, sei, b});
    std::vector<Bytes> decodable;
    for (auto unit : VideoDecoder::analyseFrame(frame, DetectedCodec::unknown).decodable) decodable.push_back(bytesOf(unit));
    EXPECT_EQ(decodable, (std::vector<Bytes>{sps, pps, a, b}));
}

} // namespace
} // namespace orvanto
