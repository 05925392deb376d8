// The capture on a real X server of several monitors (Xorg's dummy driver).
#include "control/vista/CatturaSchermoDelMac.hpp"

#include "platform/capture/TestPainter.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/displays/TestXServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Errore = CatturaSchermoDelMac::Errore;

struct Esiti {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::optional<Errore>> esiti;
    std::vector<std::shared_ptr<const PixelBuffer>> fotogrammi;
    std::vector<std::chrono::nanoseconds> orari;

    template <class P> bool aspetta(P pronto, std::chrono::milliseconds entro = 20s) {
        std::unique_lock g(m);
        return cv.wait_for(g, entro, [&] { return pronto(); });
    }
};

class CatturaX11 : public testing::Test {
  protected:
    void TearDown() override { EXPECT_TRUE(GlobalQueue::waitIdle(20s)); }

    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << server.failure();
        ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY0", "--mode", "1024x768"}), 0);
        displays = Displays::x11(server.name());
    }

    std::shared_ptr<CatturaSchermoDelMac> cattura(std::chrono::milliseconds pausa) {
        return CatturaSchermoDelMac::crea(
            {X11Capture::factory(server.name()), [d = displays] { return d->list(); }, pausa});
    }

    void avvia(CatturaSchermoDelMac& io, std::uint32_t schermo, int fotogrammi = 10) {
        io.avvia(
            schermo, 320, 180, fotogrammi,
            [this](const SampleBuffer& s) {
                std::lock_guard g(e.m);
                if (e.fotogrammi.size() < 3) e.fotogrammi.push_back(s.image);
                e.orari.push_back(s.presentationTime.value_or(std::chrono::nanoseconds{}));
                e.cv.notify_all();
            },
            [this](const std::optional<Errore>& x) {
                std::lock_guard g(e.m);
                e.esiti.push_back(x);
                e.cv.notify_all();
            },
            {});
    }

    TestXServer server{TestXServer::Kind::dummy};
    std::shared_ptr<Displays> displays;
    Esiti e;
};

TEST_F(CatturaX11, AMonitorTurnedOnAfterTheStartIsFoundAndCaptured) {
    ASSERT_TRUE(server.enableOutput("DUMMY1", 640, 360, "--right-of", "DUMMY0"));
    const auto monitor = displays->list();
    ASSERT_EQ(monitor.size(), 2u);
    const std::uint32_t secondo = monitor[1].id;
    ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY1", "--off"}), 0);
    ASSERT_EQ(displays->list().size(), 1u);

    // Lookups a second apart, so that turning it on lands within the tries
    // even on a loaded machine.
    auto io = cattura(1s);
    avvia(*io, secondo);
    EXPECT_FALSE(e.aspetta([&] { return !e.esiti.empty(); }, 300ms));
    ASSERT_TRUE(server.enableOutput("DUMMY1", 640, 360, "--right-of", "DUMMY0"));
    ASSERT_TRUE(e.aspetta([&] { return !e.esiti.empty(); }));
    EXPECT_EQ(e.esiti[0], std::nullopt);
    ASSERT_TRUE(e.aspetta([&] { return !e.fotogrammi.empty(); }));
    std::lock_guard g(e.m);
    EXPECT_EQ(e.fotogrammi[0]->width(), 320);
    EXPECT_EQ(e.fotogrammi[0]->height(), 180);
    io->ferma();
}

TEST_F(CatturaX11, AMonitorNeverListedIsNotFoundAfterItsTries) {
    auto io = cattura(100ms);
    const auto inizio = std::chrono::steady_clock::now();
    avvia(*io, 0x7fff'fff0);
    ASSERT_TRUE(e.aspetta([&] { return !e.esiti.empty(); }));
    // Five pauses between six lookups at the least; no upper bound on a loaded machine.
    EXPECT_GE(std::chrono::steady_clock::now() - inizio, 500ms);
    EXPECT_EQ(e.esiti[0], (Errore{Errore::SchermoNonTrovato{0x7fff'fff0}}));
    io.reset();
    std::lock_guard g(e.m);
    EXPECT_EQ(e.esiti.size(), 1u);
}

TEST_F(CatturaX11, RateZeroIsOnePictureASecondOfAScreenThatKeepsChanging) {
    const auto primo = displays->list().at(0);
    auto io = cattura(100ms);
    avvia(*io, primo.id, 0);
    ASSERT_TRUE(e.aspetta([&] { return !e.esiti.empty(); }));
    ASSERT_EQ(e.esiti[0], std::nullopt);

    std::mutex fine;
    std::condition_variable basta;
    bool finito = false;
    std::thread pittore([&] {
        TestPainter pittura(server.name(), 0, 0, 256, 128);
        std::unique_lock g(fine);
        for (int n = 0; !basta.wait_for(g, 50ms, [&] { return finito; }); ++n) pittura.paint(n);
    });
    const bool tre = e.aspetta([&] { return e.orari.size() >= 4; });
    {
        std::lock_guard g(fine);
        finito = true;
    }
    basta.notify_all();
    pittore.join();
    io->ferma();
    ASSERT_TRUE(tre);
    std::lock_guard g(e.m);
    // On the capture's own clock, so a late hand-over cannot bring two
    // closer; the first picture's stamp may come from before the start, so
    // the bound leaves room while still telling one a second from several.
    for (std::size_t i = 1; i < e.orari.size(); ++i) EXPECT_GE(e.orari[i] - e.orari[i - 1], 600ms) << i;
}

} // namespace
} // namespace orvanto
