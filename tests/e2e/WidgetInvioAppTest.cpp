// The send widget of the real orvanto on A's desktop (Xorg with the dummy
// driver, 1920 × 1080, openbox): file transfer switches on by itself, the
// file peer program's engine on B's side is the partner; the user drags the
// widget by XTest and starts orvanto again.

#include "DueOrvantoConMotore.hpp"
#include "foundation/L10n.hpp"
#include "platform/input/TestInputClient.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class WidgetInvioApp : public DueOrvantoConMotore {
  protected:
    std::filesystem::path impostazioniA() {
        return due_->machines().folder() / "A" / "config" / "orvanto" / "com%2Enorvel%2Eorvanto.json";
    }
    void scriviImpostazioniA(const std::string& json) {
        std::filesystem::create_directories(impostazioniA().parent_path());
        std::ofstream(impostazioniA()) << json;
    }
    // The free place A's orvanto stored, once its settings file holds one.
    std::optional<std::pair<int, int>> postoSalvato() {
        std::ifstream file(impostazioniA());
        const auto json = nlohmann::json::parse(file, nullptr, false);
        if (!json.is_object() || !json.contains("trasferimento.widget.posizione")) return std::nullopt;
        const auto& punto = json["trasferimento.widget.posizione"];
        if (!punto.is_array() || punto.size() != 2 || !punto[0].is_number() || !punto[1].is_number())
            return std::nullopt;
        return std::pair{static_cast<int>(punto[0].get<double>()), static_cast<int>(punto[1].get<double>())};
    }

    // The widget's window on A, once it shows.
    std::optional<AccessibleNode> widget(std::chrono::steady_clock::duration limit) {
        return a().window(L10n::text("ft.corner.info.title"), limit);
    }
};

TEST_F(WidgetInvioApp, DraggedToANewPlaceItComesBackThereAfterOrvantoStartsAgain) {
    // Always shown; nothing else stored, so it starts in the bottom-right corner, medium.
    scriviImpostazioniA(R"({"trasferimento.automatico": true, "trasferimento.widget.modo": 0})");
    avviaMotore(due_->machines().receiver(), "peer");
    due_->startOrvanto(a());
    const auto primo = widget(90s);
    ASSERT_TRUE(primo) << "no send widget on A once it has a partner\n" << a().reader().dump();
    ASSERT_TRUE(a().reader().still(*primo).extents == (PixelRect{1920 - 132 - 18, 1080 - 132 - 18, 132, 132}))
        << primo->extents.x << "," << primo->extents.y << " " << primo->extents.width << "x"
        << primo->extents.height;

    // Pressed on its background and carried up and left, as a hand does.
    TestInputClient mano(due_->machines().sender().display->name());
    ASSERT_TRUE(mano.connected());
    const int x0 = primo->centreX(), y0 = primo->centreY();
    mano.moveTo(static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0));
    std::this_thread::sleep_for(100ms);
    mano.button(1, true);
    for (int passo = 1; passo <= 40; ++passo) {
        std::this_thread::sleep_for(25ms);
        mano.moveTo(static_cast<std::int16_t>(x0 - passo * 30), static_cast<std::int16_t>(y0 - passo * 15));
    }
    // Held until the window manager carries it (the server's own geometry: the manager may tell the
    // window only at the end), a move nudged on for a manager that took the drag late.
    const auto carried = [&] {
        for (const auto& w : a().screen().windows())
            if (w.instance == "orvanto" && w.rect.width == 132 && w.rect.height == 132 &&
                w.rect.x < primo->extents.x - 600 && w.rect.y < primo->extents.y - 300)
                return true;
        return false;
    };
    int spinta = 0;
    const bool portato = TwoMachines::waitUntil(
        [&] {
            mano.moveTo(static_cast<std::int16_t>(x0 - 1200 + (spinta ^= 1)), static_cast<std::int16_t>(y0 - 600));
            return carried();
        },
        20s);
    mano.button(1, false);
    ASSERT_TRUE(portato) << "the drag did not carry the widget";
    std::optional<AccessibleNode> spostato;
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            spostato = widget(0s);
            return spostato && spostato->extents.x < primo->extents.x - 600 &&
                   spostato->extents.y < primo->extents.y - 300;
        },
        20s))
        << "the widget does not know it was carried: "
        << (spostato ? std::to_string(spostato->extents.x) + "," + std::to_string(spostato->extents.y) : "gone");
    const PixelRect dove = a().reader().still(*spostato).extents;
    // The frame's origin is stored; the window lies at most a border inside it.
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            const auto salvato = postoSalvato();
            return salvato && dove.x - salvato->first >= 0 && dove.x - salvato->first <= 2 &&
                   dove.y - salvato->second >= 0 && dove.y - salvato->second <= 2;
        },
        10s))
        << "stored: "
        << (postoSalvato() ? std::to_string(postoSalvato()->first) + "," + std::to_string(postoSalvato()->second)
                           : "nothing")
        << ", the widget at " << dove.x << "," << dove.y;

    orvantoA().signal(SIGTERM);
    ASSERT_EQ(orvantoA().exitWithin(30s), std::optional<int>(0));
    due_->startOrvanto(a());
    const auto dopo = widget(90s);
    ASSERT_TRUE(dopo) << "no send widget on A after the restart\n" << a().reader().dump();
    const PixelRect ritrovato = a().reader().still(*dopo).extents;
    EXPECT_TRUE(ritrovato == dove) << "back at " << ritrovato.x << "," << ritrovato.y << ", left at " << dove.x
                                   << "," << dove.y;
}

} // namespace
} // namespace orvanto
