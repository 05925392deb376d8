// The sender's connection bar as a user of two machines sees it: two real
// orvanto processes on two simulated machines (support/TwoMachines), started
// as a user starts a role. On the sender's Xorg, with DUMMY0 its monitor, the
// bar is watched from its first map to its last: where it stands, whether
// its success shows the green check mark, and when it goes.

#include "foundation/ui/Colori.hpp"
#include "support/PaintedFrames.hpp"
#include "support/ScreenReader.hpp"
#include "support/TestPainter.hpp"
#include "support/TwoMachines.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int larghezzaBarra = 420;

// Pixels of the check mark's green (light or dark appearance), edges of the
// drawn symbol included.
int verdi(const Picture& picture) {
    const QColor chiaro = Colori::colore(Colori::verde, Colori::palette(false));
    const QColor scuro = Colori::colore(Colori::verde, Colori::palette(true));
    const auto vicino = [](int r, int g, int b, const QColor& c) {
        return std::abs(r - c.red()) <= 30 && std::abs(g - c.green()) <= 30 && std::abs(b - c.blue()) <= 30;
    };
    int n = 0;
    for (const std::uint32_t p : picture.pixels) {
        const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
                  b = static_cast<int>(p & 0xff);
        if (vicino(r, g, b, chiaro) || vicino(r, g, b, scuro)) ++n;
    }
    return n;
}

bool siToccano(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

class BarraDelMittente : public ::testing::Test {
  protected:
    void SetUp() override {
        machines_ = std::make_unique<TwoMachines>(ORVANTO_SOURCE_DIR, true);
        if (!machines_->ready()) GTEST_SKIP() << machines_->failure();
        schermo_ = std::make_unique<ScreenReader>(machines_->sender().display->name());
    }
    void TearDown() override {
        if (HasFailure()) {
            if (mittente_) std::cout << "--- sender's log\n" << mittente_->log() << "\n";
            if (ricevitore_) std::cout << "--- receiver's log\n" << ricevitore_->log() << "\n";
        }
        mittente_.reset();
        ricevitore_.reset();
        schermo_.reset();
        machines_.reset();
    }

    // Started as the README tells a user to: the role in ORVANTO_ROLE, default settings.
    std::unique_ptr<MachineProcess> avvia(TwoMachines::Side& lato, const std::string& ruolo) {
        auto processo = machines_->start(lato, ruolo, {ORVANTO_EXECUTABLE}, {"ORVANTO_ROLE=" + ruolo});
        TwoMachines::waitUntil([&] { return processo->log().find("=== Orvanto ") != std::string::npos; }, 30s);
        return processo;
    }

    // The bar on the sender's screen now: the application's window as wide as the bar.
    std::optional<ShownWindow> barra() {
        for (const auto& w : schermo_->windows())
            if (w.instance == "orvanto" && w.rect.width == larghezzaBarra) return w;
        return std::nullopt;
    }

    void conserva(const Picture& picture, const std::string& nome) {
        const auto cartella =
            std::filesystem::temp_directory_path() / ("orvanto-e2e-kept-" + std::to_string(::getpid()));
        std::filesystem::create_directories(cartella);
        QImage image(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                     picture.width * 4, QImage::Format_RGB32);
        image.save(QString::fromStdString((cartella / (nome + ".png")).string()), "PNG");
        std::cout << "--- the bar kept as " << (cartella / (nome + ".png")) << "\n";
    }

    std::unique_ptr<TwoMachines> machines_;
    std::unique_ptr<ScreenReader> schermo_;
    std::unique_ptr<MachineProcess> ricevitore_, mittente_;
};

TEST_F(BarraDelMittente, StandsBelowTheMonitorsTopShowsItsSuccessAndGoes) {
    const std::string display = machines_->sender().display->name();
    const PixelRect dummy0 = litOutputs(display).at("DUMMY0");
    ricevitore_ = avvia(machines_->receiver(), "receiver");
    mittente_ = avvia(machines_->sender(), "sender");

    // Every place the bar is seen at, from its first map until it has gone
    // after its success; its first picture with the check mark.
    std::vector<PixelRect> posti;
    Picture conSpunta;
    std::optional<Clock::time_point> riuscita, andata;
    const bool finito = TwoMachines::waitUntil(
        [&] {
            const auto b = barra();
            if (!b) {
                if (riuscita) andata = Clock::now();
                return andata.has_value();
            }
            if (posti.empty() || !(posti.back() == b->rect)) posti.push_back(b->rect);
            Picture vista = schermo_->grab(b->rect);
            if (!riuscita && verdi(vista) >= 10) {
                riuscita = Clock::now();
                conSpunta = std::move(vista);
            }
            return false;
        },
        90s);
    ASSERT_FALSE(posti.empty()) << "the sender never showed its bar";
    ASSERT_TRUE(riuscita) << "the bar never showed the check mark";
    EXPECT_TRUE(finito && andata && *andata - *riuscita <= 5s) << "the bar stayed on after its success";
    EXPECT_TRUE(mittente_->log().find("✅ Pipeline completa avviata.") != std::string::npos)
        << "the bar's success came without the stream";

    // Centred on DUMMY0, 16 px below its top; never over the virtual display.
    const PixelRect atteso{dummy0.x + static_cast<int>(std::lround(dummy0.width / 2.0 - larghezzaBarra / 2.0)),
                           dummy0.y + 16, larghezzaBarra, 0};
    std::optional<PixelRect> virtuale;
    for (const auto& [nome, rect] : litOutputs(display))
        if (nome != "DUMMY0") virtuale = rect;
    ASSERT_TRUE(virtuale) << "the sender turned on no virtual display";
    for (const auto& p : posti) {
        EXPECT_EQ(p.x, atteso.x) << "at " << p.x << "," << p.y;
        EXPECT_EQ(p.y, atteso.y) << "at " << p.x << "," << p.y;
        EXPECT_FALSE(siToccano(p, *virtuale)) << "over the virtual display at " << p.x << "," << p.y;
    }
    if (HasFailure()) conserva(conSpunta, "sender-bar-success");
}

} // namespace
} // namespace orvanto
