#include "sender/pipeline/CursorTracker.hpp"

#include "platform/cursorimage/FakeCursorImage.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "sender/pipeline/CursoreInviato.hpp"
#include "support/CapturedLog.hpp"

#include <cstdlib>
#include <set>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

using Inviato = CursoreInviato;

DisplayInfo monitor(std::uint32_t id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    std::uint32_t mirrorHead = 0) {
    DisplayInfo d;
    d.id = id;
    d.x = x;
    d.y = y;
    d.width = width;
    d.height = height;
    d.mirrorHead = mirrorHead;
    return d;
}

constexpr std::uint32_t interno = 7, virtuale = 42;

class CursorTrackerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("ORVANTO_CURSOR_SHAPE");
        // Side by side, the captured one to the right and shorter.
        displays->set({monitor(interno, 0, 0, 1024, 768), monitor(virtuale, 1024, 0, 640, 480)});
        tracker = CursorTracker::create(
            virtuale, [this](std::vector<std::uint8_t> d) { inviati.push_back(Inviato::leggi(d)); },
            CursorTracker::Ambiente{displays, &main, &clock, [this] { return immagine; }});
    }
    void TearDown() override { ::unsetenv("ORVANTO_CURSOR_SHAPE"); }

    // One sample with the pointer at (x, y), `dopo` later than the last.
    std::vector<Inviato> campione(std::int32_t x, std::int32_t y, Clock::Duration dopo = 1000000us / 60) {
        clock.advance(dopo);
        displays->setPointer({x, y});
        inviati.clear();
        tracker->tick();
        return inviati;
    }

    std::vector<std::string> righeCon(std::string_view testo) const {
        std::vector<std::string> trovate;
        for (const auto& l : log.lines())
            if (l.find(testo) != std::string::npos) trovate.push_back(l);
        return trovate;
    }

    CapturedLog log;
    ManualClock clock{Clock::TimePoint{} + 1000s};
    MainQueue main{clock};
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeCursorImage> immagine;
    std::vector<Inviato> inviati;
    std::shared_ptr<CursorTracker> tracker;
};

TEST_F(CursorTrackerTest, PositionsAreRelativeToTheMonitorWithHalfOpenEdges) {
    tracker->start();
    struct Case {
        std::int32_t x, y;
        bool visible;
        std::int16_t rx, ry;
    };
    const Case cases[] = {
        {1024, 0, true, 0, 0},       // the first column of the right monitor is its own
        {1663, 479, true, 639, 479}, // its last pixel
        {1023, 100, false, 0, 0},    // the last column of the left monitor
        {1300, 480, false, 0, 0},    // just below the shorter monitor: a gap
        {1300, 479, true, 276, 479},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        auto sent = campione(c.x, c.y, 1s);
        ASSERT_EQ(sent.size(), 1u);
        const auto& r = sent[0].record;
        EXPECT_EQ(r.visible, c.visible);
        EXPECT_EQ(r.x, c.rx);
        EXPECT_EQ(r.y, c.ry);
        EXPECT_EQ(r.width, c.visible ? 640 : 0);
        EXPECT_EQ(r.height, c.visible ? 480 : 0);
        EXPECT_EQ(r.cursorType, CursorType::arrow);
    }
}

TEST_F(CursorTrackerTest, AStillPointerIsRepeatedFiveTimesASecondWithRisingSequence) {
    tracker->start();
    const double prima = tracker->istanteUltimoMovimento();
    auto sent = campione(1100, 10);
    ASSERT_EQ(sent.size(), 1u) << "the first tick sends";
    EXPECT_GT(tracker->istanteUltimoMovimento(), prima);
    const auto primo = sent[0].record;

    std::vector<CursorPacket> records;
    // A repeat is due once 0.2 s have passed: at every 13th sample.
    for (int tick = 0; tick < 65; ++tick)
        for (const auto& s : campione(1100, 10))
            records.push_back(s.record);
    EXPECT_EQ(records.size(), 5u) << "about a second of a still pointer";
    std::uint32_t sequence = primo.sequence;
    for (const auto& r : records) {
        EXPECT_EQ(r.sequence, ++sequence);
        EXPECT_EQ(r.x, primo.x);
    }
    const double mosso = tracker->istanteUltimoMovimento();
    EXPECT_EQ(campione(1101, 10).size(), 1u) << "a movement goes out at once";
    EXPECT_GT(tracker->istanteUltimoMovimento(), mosso);
    EXPECT_EQ(tracker->prendiPosizioniInviate(), 7);
    EXPECT_EQ(tracker->prendiPosizioniInviate(), 0);
}

TEST_F(CursorTrackerTest, TheHiddenRecordGoesOutOnceAndThenAtMostEveryFifthOfASecond) {
    tracker->start();
    auto sent = campione(10, 10);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, (CursorPacket{0, 0, 0, 0, 0, CursorType::arrow, false}));
    int nascosti = 0;
    for (int tick = 0; tick < 65; ++tick)
        nascosti += static_cast<int>(campione(10 + tick, 10).size());
    EXPECT_EQ(nascosti, 5);
}

TEST_F(CursorTrackerTest, CoordinatesAndSizesAreHeldWithinTheirFields) {
    displays->set({monitor(virtuale, -50000, 0, 100000, 70000)});
    tracker->start();
    auto sent = campione(45000, 69000);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record.x, 32767);
    EXPECT_EQ(sent[0].record.y, 32767);
    EXPECT_EQ(sent[0].record.width, 65535);
    EXPECT_EQ(sent[0].record.height, 65535);
    sent = campione(-49999, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record.x, 1);
}

TEST_F(CursorTrackerTest, TheTimerSamplesSixtyTimesASecond) {
    displays->setPointer({1100, 10});
    tracker->start();
    tracker->start();
    clock.advance(17ms);
    main.drain();
    ASSERT_EQ(inviati.size(), 1u);
    EXPECT_TRUE(inviati[0].record.visible);
    tracker->stop();
    tracker->stop();
    clock.advance(1s);
    main.drain();
    EXPECT_EQ(inviati.size(), 1u) << "no sample after stop";

    tracker->start();
    clock.advance(17ms);
    main.drain();
    ASSERT_EQ(inviati.size(), 2u) << "the first tick after a new start sends";
    EXPECT_EQ(inviati[1].record.sequence, 1u) << "the sequence goes on";
    EXPECT_EQ(
        righeCon("avviato a 60Hz · target displayID=42 (dimensioni read-live da RandR) · shape detect=ON")
            .size(),
        2u);
}

TEST_F(CursorTrackerTest, AReconfigurationReachesTheNextTick) {
    tracker->start();
    EXPECT_FALSE(campione(100, 10)[0].record.visible);
    displays->change({monitor(virtuale, 0, 0, 1024, 768), monitor(interno, 1024, 0, 640, 480)});
    main.drain();
    auto sent = campione(100, 10);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, (CursorPacket{100, 10, 1024, 768, 1, CursorType::arrow, true}));
}

TEST_F(CursorTrackerTest, ANewShapeGoesOutOnFourTicksThenOnceASecond) {
    immagine = std::make_shared<FakeCursorImage>();
    immagine->show({9, 2, 2, 1, 1, {0xFF000000, 0x80402010, 0, 0xFFFFFFFF}});
    tracker->start();
    std::vector<bool> conSprite;
    for (int tick = 0; tick < 6; ++tick) {
        auto sent = campione(1100 + tick, 10);
        ASSERT_EQ(sent.size(), 1u);
        conSprite.push_back(sent[0].sprite.has_value());
        if (sent[0].sprite) {
            EXPECT_EQ(sent[0].sprite->id, 9u);
        }
    }
    EXPECT_EQ(conSprite, (std::vector<bool>{true, true, true, true, false, false}));

    int sprites = 0;
    for (int tick = 0; tick < 120; ++tick)
        for (const auto& s : campione(1200 + tick, 10))
            sprites += s.sprite.has_value();
    EXPECT_EQ(sprites, 2) << "two seconds";

    immagine->show({10, 1, 1, 0, 0, {0xFFFFFFFF}});
    auto sent = campione(1200, 10);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].sprite);
    EXPECT_EQ(sent[0].sprite->id, 10u);
    EXPECT_EQ(immagine->imageReads(), 2);

    clock.advance(5s);
    campione(1201, 10);
    auto statistiche = righeCon("🖱 disegni cursore: ");
    ASSERT_EQ(statistiche.size(), 1u);
    EXPECT_NE(statistiche[0].find(" forme nuove, "), std::string::npos);
    EXPECT_NE(statistiche[0].find(" KB · 📐 640×480 punti · scala 1.0"), std::string::npos) << statistiche[0];
}

// Once a sprite was shown the receiver draws sprites only: a new shape that
// cannot be sent as it is must never bring the previous sprite back.
TEST_F(CursorTrackerTest, ANewShapeNeverGoesOutAsThePreviousSprite) {
    immagine = std::make_shared<FakeCursorImage>();
    immagine->show({9, 2, 2, 1, 1, {0xFF000000, 0x80402010, 0, 0xFFFFFFFF}});
    tracker->start();
    auto sent = campione(1100, 10);
    ASSERT_TRUE(sent.at(0).sprite);
    const auto previous = sent[0].sprite->png;

    immagine->show({11, 0, 0, 0, 0, {}});
    std::set<std::uint32_t> ids;
    for (int tick = 0; tick < 130; ++tick)
        for (const auto& s : campione(1101 + tick, 10))
            if (s.sprite) {
                ids.insert(s.sprite->id);
                EXPECT_NE(s.sprite->png, previous);
            }
    EXPECT_EQ(ids, (std::set<std::uint32_t>{11}));
}

TEST_F(CursorTrackerTest, ShapesCanBeSwitchedOffFromTheEnvironment) {
    immagine = std::make_shared<FakeCursorImage>();
    immagine->show({9, 1, 1, 0, 0, {0xFFFFFFFF}});
    ::setenv("ORVANTO_CURSOR_SHAPE", "0", 1);
    tracker->start();
    for (int tick = 0; tick < 10; ++tick)
        for (const auto& s : campione(1100 + tick, 10)) {
            EXPECT_FALSE(s.sprite);
        }
    EXPECT_EQ(immagine->imageReads(), 0);
    EXPECT_EQ(righeCon("shape detect=OFF").size(), 1u);

    tracker->stop();
    ::setenv("ORVANTO_CURSOR_SHAPE", "00", 1);
    tracker->start();
    auto sent = campione(1000 + 200, 10);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].sprite) << "only exactly \"0\" switches shapes off";
}

TEST_F(CursorTrackerTest, FollowsThePointerOnAMirrorOfTheCapturedDisplay) {
    displays->set({monitor(interno, 0, 0, 1024, 768, interno), monitor(virtuale, 0, 0, 1024, 768, interno),
                   monitor(3, 1024, 0, 800, 600)});
    tracker->start();
    auto sent = campione(100, 200);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, (CursorPacket{100, 200, 1024, 768, 0, CursorType::arrow, true}));
    campione(101, 200);
    auto inizio = righeCon(
        "🖱 cursore in duplicazione: lo seguo — sotto il puntatore lo schermo 7 (copia di nessuno · "
        "in un gruppo: sì · primario 7), virtuale 42 (copia di 7 · in un gruppo: sì · primario 7)");
    EXPECT_EQ(inizio.size(), 1u);

    sent = campione(1100, 200);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].record.visible);
    EXPECT_EQ(righeCon("fuori dal gruppo del virtuale: nascosto").size(), 1u);
    EXPECT_EQ(
        righeCon(
            "🖱 puntatore: ⚠️ SALTO dallo schermo virtuale 42 (in duplicazione: sotto il puntatore lo "
            "schermo 7) allo schermo 3 · ultimo punto sul virtuale (101,200) a 923 pt dal bordo comune")
            .size(),
        1u);

    campione(100, 200);
    tracker->stop();
    EXPECT_EQ(righeCon("(era sullo schermo 7, virtuale 42) — il tracciatore si è fermato").size(), 1u);
}

TEST_F(CursorTrackerTest, CrossingLinesAreCappedAtTwentyAMinute) {
    tracker->start();
    for (int i = 0; i < 30; ++i) {
        campione(1000, 10);
        campione(1030, 10);
    }
    EXPECT_EQ(righeCon("🖱 puntatore: ").size(), 20u);
    clock.advance(60s);
    campione(1000, 10);
    auto ultima = righeCon("🖱 puntatore: ").back();
    EXPECT_NE(ultima.find(
                  "dallo schermo virtuale 42 allo schermo 7 · ultimo punto sul virtuale (1030,10) a 6 pt dal "
                  "bordo comune"),
              std::string::npos)
        << ultima;
    EXPECT_NE(
        ultima.find("nessuna riconfigurazione degli schermi da quando il cursore è partito (61 s fa) · (39 "
                    "passaggi non scritti dall'ultima riga scritta)"),
        std::string::npos)
        << ultima;
}

} // namespace
} // namespace orvanto
