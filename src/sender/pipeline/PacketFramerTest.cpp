#include "sender/pipeline/PacketFramer.hpp"

#include "foundation/stream/PacketHeader.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "sender/pipeline/RiservaDatagrammi.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

struct Uscito {
    PacketFramer::Datagram datagram;
    std::uint32_t frameID;
    bool isKeyframe;
};

class PacketFramerTest : public ::testing::Test {
protected:
    void SetUp() override {
        framer.packetHandler = [this](PacketFramer::Datagram d, std::uint32_t id, bool key) {
            usciti.push_back({std::move(d), id, key});
        };
    }

    static std::vector<std::uint8_t> frame(std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        return bytes;
    }

    CapturedLog log;
    ManualClock clock;
    PacketFramer framer{clock};
    std::vector<Uscito> usciti;
};

TEST_F(PacketFramerTest, FragmentsSizesAndFlags) {
    struct Case {
        std::size_t size;
        bool key;
        std::vector<std::size_t> lunghezze; // datagram sizes
        std::vector<std::uint8_t> flags;
    };
    const Case cases[] = {
        {0, false, {12}, {0x02}},
        {0, true, {12}, {0x07}},
        {1, false, {13}, {0x02}},
        {1432, false, {1444}, {0x02}},
        {1432, true, {1444}, {0x07}},
        {1433, false, {1444, 13}, {0x00, 0x02}},
        {3 * 1432, true, {1444, 1444, 1444}, {0x05, 0x01, 0x03}},
        {3 * 1432 - 5, false, {1444, 1444, 1439}, {0x00, 0x00, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.key ? " key" : ""));
        usciti.clear();
        const auto bytes = frame(c.size);
        const std::uint32_t id = framer.nextFrameID;
        framer.packetize(bytes, c.key);
        ASSERT_EQ(usciti.size(), c.lunghezze.size());
        std::vector<std::uint8_t> rimontato;
        for (std::size_t i = 0; i < usciti.size(); ++i) {
            const auto& u = usciti[i];
            EXPECT_EQ(u.datagram.size(), c.lunghezze[i]);
            EXPECT_EQ(u.frameID, id);
            EXPECT_EQ(u.isKeyframe, c.key);
            const auto header = PacketHeader::fromData(u.datagram);
            ASSERT_TRUE(header);
            EXPECT_EQ(header->frameID, id);
            EXPECT_EQ(header->packetIndex, i);
            EXPECT_EQ(header->totalPackets, c.lunghezze.size());
            EXPECT_EQ(header->flags, c.flags[i]) << "fragment " << i;
            EXPECT_EQ(header->reserved, 0);
            rimontato.insert(rimontato.end(), u.datagram.begin() + 12, u.datagram.end());
        }
        EXPECT_EQ(rimontato, bytes);
    }
}

TEST_F(PacketFramerTest, NumbersAreSpentOnDroppedFramesAndWrap) {
    framer.packetize(frame(10), false);
    framer.packetize(frame(10), true);
    ASSERT_EQ(usciti.size(), 2u);
    EXPECT_EQ(usciti[0].frameID, 0u);
    EXPECT_EQ(usciti[1].frameID, 1u);

    framer.nextFrameID = 0xFFFFFFFF;
    framer.packetize(frame(1), false);
    framer.packetize(frame(1), false);
    ASSERT_EQ(usciti.size(), 4u);
    EXPECT_EQ(usciti[2].frameID, 0xFFFFFFFFu);
    EXPECT_EQ(usciti[3].frameID, 0u);
}

TEST_F(PacketFramerTest, FrameBeyondTheFragmentIndexIsDropped) {
    const std::size_t limite = 65535 * std::size_t{1432};
    {
        const std::vector<std::uint8_t> grande(limite + 1);
        framer.nextFrameID = 7;
        framer.packetize(grande, true);
        EXPECT_TRUE(usciti.empty());
        EXPECT_EQ(framer.totalPacketsEmitted(), 0);
        const auto righe = log.lines();
        ASSERT_EQ(righe.size(), 1u);
        EXPECT_NE(righe[0].find("[PacketFramer] ⚠️  Frame 7 troppo grande: " + std::to_string(limite + 1) +
                                " bytes → 65536 packets > 65535. Drop."),
                  std::string::npos)
            << righe[0];
    }
    framer.packetize(frame(1), false);
    ASSERT_EQ(usciti.size(), 1u);
    EXPECT_EQ(usciti[0].frameID, 8u); // the dropped frame spent number 7

    usciti.clear();
    const std::vector<std::uint8_t> massimo(limite);
    framer.packetize(massimo, false);
    ASSERT_EQ(usciti.size(), 65535u);
    const auto ultimo = PacketHeader::fromData(usciti.back().datagram);
    EXPECT_EQ(ultimo->packetIndex, 65534);
    EXPECT_EQ(ultimo->totalPackets, 65535);
    EXPECT_EQ(ultimo->flags, 0x02);
}

TEST_F(PacketFramerTest, StatisticsLineEveryTenSecondsEvenWithoutHandler) {
    framer.packetHandler = nullptr;
    framer.packetize(frame(1433), false); // 1444 + 13 bytes
    clock.advance(9s);
    framer.packetize(frame(0), false);
    auto righe = log.lines();
    EXPECT_TRUE(righe.empty());
    EXPECT_EQ(framer.totalPacketsEmitted(), 3);
    EXPECT_EQ(framer.totalBytesEmitted(), 1444 + 13 + 12);

    clock.advance(1s);
    framer.packetize(frame(1432 * 3), false);
    righe = log.lines();
    ASSERT_EQ(righe.size(), 1u);
    // 6 datagrams and 1469 + 4332 bytes in 10 s.
    EXPECT_NE(righe[0].find("[PacketFramer] 📡 1 pkt/s · 5 kbps · totale=6 packets, 5 KB"), std::string::npos)
        << righe[0];

    clock.advance(5s);
    framer.packetize(frame(1), false);
    righe = log.lines();
    EXPECT_EQ(righe.size(), 1u); // the window started again at the last line
}

// Buffers handed back by the sender carry an earlier datagram's bytes and
// length: a frame framed into them holds its own bytes only.
TEST_F(PacketFramerTest, ReusedBuffersHoldOnlyTheNewDatagram) {
    auto& riserva = RiservaDatagrammi::condivisa();
    std::vector<PacketFramer::Datagram> vecchi;
    riserva.prendi(riserva.tenuti() + 2, vecchi);
    for (auto& d : vecchi) d.assign(RiservaDatagrammi::capacita, 0xEE);
    riserva.restituisci(vecchi);
    ASSERT_GE(riserva.tenuti(), 2u);

    const auto bytes = frame(1432 + 5);
    framer.packetize(bytes, true);
    ASSERT_EQ(usciti.size(), 2u);
    EXPECT_EQ(usciti[0].datagram.size(), 1444u);
    EXPECT_EQ(usciti[1].datagram.size(), 17u);
    for (const auto& u : usciti) EXPECT_EQ(u.datagram.capacity(), RiservaDatagrammi::capacita);
    std::vector<std::uint8_t> rimontato;
    for (const auto& u : usciti) rimontato.insert(rimontato.end(), u.datagram.begin() + 12, u.datagram.end());
    EXPECT_EQ(rimontato, bytes);
    const auto ultimo = PacketHeader::fromData(usciti[1].datagram);
    ASSERT_TRUE(ultimo);
    EXPECT_EQ(ultimo->packetIndex, 1);
    EXPECT_TRUE(ultimo->isLastPacket());
}

} // namespace
} // namespace orvanto
