#include "platform/cursorimage/CursorImage.hpp"
#include "platform/cursorimage/TestCursorWindow.hpp"
#include "platform/cursorimage/TestPng.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/displays/TestXServer.hpp"
#include "sender/pipeline/CursorTracker.hpp"
#include "sender/pipeline/CursoreInviato.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

using Inviato = CursoreInviato;

// Counts the image reads of the real layer.
class LetturaContata final : public CursorImage {
  public:
    explicit LetturaContata(std::unique_ptr<CursorImage> vera) : vera_(std::move(vera)) {}
    std::optional<std::uint32_t> serial() override { return vera_->serial(); }
    std::optional<CursorPixels> image() override {
        ++letture;
        return vera_->image();
    }
    int letture = 0;

  private:
    std::unique_ptr<CursorImage> vera_;
};

// A started tracker on a test X server, its timer on a clock moved by hand.
class Tracciato {
  public:
    Tracciato(const std::string& server, std::uint32_t target,
              std::function<std::shared_ptr<CursorImage>()> apri)
        : displays(Displays::x11(server)) {
        tracker = CursorTracker::create(
            target,
            [this](std::vector<std::uint8_t> d) { inviati.push_back(Inviato::leggi(d)); },
            CursorTracker::Ambiente{displays, &main, &clock, std::move(apri)});
        tracker->start();
    }

    // What the tracker's own timer sent after `dopo`: one sample, since a
    // timer makes up no missed ticks.
    std::vector<Inviato> campione(Clock::Duration dopo = 17ms) {
        inviati.clear();
        clock.advance(dopo);
        main.drain();
        return inviati;
    }

    // Samples until `fatto` holds for what one sample sent, in real time.
    std::optional<std::vector<Inviato>>
    finché(const std::function<bool(const std::vector<Inviato>&)>& fatto) {
        auto limite = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < limite) {
            auto sent = campione();
            if (fatto(sent)) return sent;
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    ManualClock clock{Clock::TimePoint{} + 1000s};
    MainQueue main{clock};
    std::shared_ptr<Displays> displays;
    std::vector<Inviato> inviati;
    std::shared_ptr<CursorTracker> tracker;
};

std::vector<std::string> righeCon(const CapturedLog& log, std::string_view testo) {
    std::vector<std::string> trovate;
    for (const auto& l : log.lines())
        if (l.find(testo) != std::string::npos) trovate.push_back(l);
    return trovate;
}

// DUMMY0 1024×768 and, right of it, the captured DUMMY1 640×480.
class DueMonitor : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << server.failure();
        ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY0", "--mode", "1024x768"}), 0);
        ASSERT_TRUE(server.enableOutput("DUMMY1", 640, 480, "--right-of", "DUMMY0"));
        mano.emplace(server.name(), 0, 0, 1, 1);
        if (!mano->usable()) GTEST_SKIP() << "the test server lacks XTEST";
        auto list = Displays::x11(server.name())->list();
        ASSERT_EQ(list.size(), 2u);
        sinistro = list[0].id;
        virtuale = list[1].id;
        tracciato.emplace(server.name(), virtuale, [] { return nullptr; });
    }

    std::vector<Inviato> a(int x, int y) {
        mano->movePointer(x, y);
        return tracciato->campione();
    }

    CapturedLog log;
    TestXServer server{TestXServer::Kind::dummy};
    std::optional<TestCursorWindow> mano;
    std::optional<Tracciato> tracciato;
    std::uint32_t sinistro = 0, virtuale = 0;
};

TEST_F(DueMonitor, RecordsAreRelativeToTheMonitorAtEveryEdge) {
    struct Case {
        int x, y;
        std::optional<std::pair<int, int>> record;
    };
    const Case cases[] = {
        {1024, 0, std::pair{0, 0}},     {1663, 0, std::pair{639, 0}},     {1663, 479, std::pair{639, 479}},
        {1024, 479, std::pair{0, 479}}, {1023, 0, std::nullopt},          {1300, 480, std::nullopt},
        {1500, 767, std::nullopt},      {1300, 200, std::pair{276, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        mano->movePointer(c.x, c.y);
        auto sent = tracciato->campione(1s);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].record.visible, c.record.has_value());
        if (c.record) {
            EXPECT_EQ(sent[0].record.x, c.record->first);
            EXPECT_EQ(sent[0].record.y, c.record->second);
            EXPECT_EQ(sent[0].record.width, 640);
            EXPECT_EQ(sent[0].record.height, 480);
        }
    }
}

TEST_F(DueMonitor, HiddenOnceThenAtMostEveryFifthOfASecond) {
    auto sent = a(500, 500);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].record.visible);
    int nascosti = 0;
    for (int i = 0; i < 24; ++i)
        nascosti += static_cast<int>(a(500 + i, 500).size());
    EXPECT_EQ(nascosti, 2) << "24 samples of 17 ms: again at 204 and 408 ms";
}

TEST_F(DueMonitor, CrossingLinesStayWithinTheirCap) {
    for (int i = 0; i < 30; ++i) {
        a(1020, 100);
        a(1030, 100);
    }
    auto righe = righeCon(log, "🖱 puntatore: ");
    ASSERT_EQ(righe.size(), 20u);
    EXPECT_NE(righe[0].find("dallo schermo " + std::to_string(sinistro) + " allo schermo virtuale " +
                            std::to_string(virtuale) +
                            " · ultimo punto sullo schermo di prima (1020,100) a 4 pt dal "
                            "bordo comune · primo punto (1030,100) · passo 10 pt"),
              std::string::npos)
        << righe[0];
    tracciato->clock.advance(60s);
    a(1020, 100);
    auto ultima = righeCon(log, "🖱 puntatore: ").back();
    EXPECT_NE(ultima.find("(39 passaggi non scritti dall'ultima riga scritta)"), std::string::npos) << ultima;
}

TEST_F(DueMonitor, FollowsThePointerWhileTheMonitorsAreMirrored) {
    mano->movePointer(100, 200);
    EXPECT_FALSE(tracciato->campione()[0].record.visible);

    ASSERT_TRUE(server.enableOutput("DUMMY1", 1024, 768, "--same-as", "DUMMY0"));
    // The tracker learns of the change through its observation.
    auto seguito =
        tracciato->finché([](const auto& sent) { return !sent.empty() && sent[0].record.visible; });
    ASSERT_TRUE(seguito) << "the mirrored pointer was never followed";
    EXPECT_EQ((*seguito)[0].record,
              (CursorPacket{100, 200, 1024, 768, (*seguito)[0].record.sequence, CursorType::arrow, true}));
    EXPECT_EQ(righeCon(log, "🖱 cursore in duplicazione: lo seguo — sotto il puntatore lo schermo " +
                                std::to_string(sinistro))
                  .size(),
              1u);
    EXPECT_NE(righeCon(log, "ultima riconfigurazione degli schermi").size(), 0u)
        << "the crossing knows of the change";

    ASSERT_TRUE(server.enableOutput("DUMMY1", 640, 480, "--right-of", "DUMMY0"));
    auto nascosto =
        tracciato->finché([](const auto& sent) { return !sent.empty() && !sent[0].record.visible; });
    ASSERT_TRUE(nascosto);
    EXPECT_EQ(righeCon(log, "fuori dal gruppo del virtuale: nascosto").size(), 1u);
}

TEST(CursorTrackerX11, ANewShapeGoesOutFourTimesThenOnceASecond) {
    TestXServer server(TestXServer::Kind::xvfb, "640x480x24");
    if (!server.running()) GTEST_SKIP() << server.failure();
    TestCursorWindow window(server.name(), 0, 0, 640, 480);
    if (!window.usable()) GTEST_SKIP() << "the test server lacks RENDER or XTEST";
    window.setCursor(8, 8, 0, 0, std::vector<std::uint32_t>(64, 0xFFFFFFFF));
    window.movePointer(320, 240);

    std::shared_ptr<LetturaContata> contata;
    Tracciato tracciato(server.name(), Displays::x11(server.name())->list().at(0).id, [&] {
        contata = std::make_shared<LetturaContata>(CursorImage::xfixes(server.name()));
        return contata;
    });
    ASSERT_TRUE(contata);
    std::vector<std::uint32_t> primi;
    for (int i = 0; i < 4; ++i) {
        auto sent = tracciato.campione();
        ASSERT_EQ(sent.size(), 1u) << "sample " << i;
        ASSERT_TRUE(sent[0].sprite) << "sample " << i;
        primi.push_back(sent[0].sprite->id);
    }
    EXPECT_EQ(primi, std::vector<std::uint32_t>(4, primi[0]));
    EXPECT_TRUE(tracciato.campione().empty());

    std::vector<std::uint32_t> pixels(24 * 16, 0xFF102030);
    pixels[5 * 24 + 9] = 0x80402010;
    window.setCursor(24, 16, 5, 7, pixels);
    auto nuovo = tracciato.finché(
        [&](const auto& sent) { return !sent.empty() && sent[0].sprite && sent[0].sprite->id != primi[0]; });
    ASSERT_TRUE(nuovo) << "the new shape never went out";
    const CursorSpritePayload sprite = *(*nuovo)[0].sprite;
    const int lette = contata->letture;
    for (int i = 0; i < 3; ++i) {
        auto sent = tracciato.campione();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(sent[0].sprite);
        EXPECT_EQ(*sent[0].sprite, sprite);
    }
    EXPECT_TRUE(tracciato.campione().empty());
    auto ripetuto = tracciato.campione(1s);
    ASSERT_EQ(ripetuto.size(), 1u);
    EXPECT_EQ(ripetuto[0].sprite, sprite);
    EXPECT_EQ(contata->letture, lette) << "an unchanged shape reads no image";

    EXPECT_EQ(sprite.pointW, 24);
    EXPECT_EQ(sprite.pointH, 16);
    EXPECT_EQ(sprite.hotSpotX, 5);
    EXPECT_EQ(sprite.hotSpotY, 7);
    auto png = TestPng::decode(sprite.png);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 24u);
    EXPECT_EQ(png->height, 16u);
    EXPECT_EQ(png->at(9, 5), (std::vector<std::uint8_t>{0x80, 0x40, 0x20, 0x80}));
    EXPECT_EQ(png->at(0, 0), (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0xFF}));
}

} // namespace
} // namespace orvanto
