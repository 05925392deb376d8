// clang-format off
// Before Qt's headers: glib's use "signals" as a name, which Qt defines.
#include "platform/capturedevices/TestUdev.hpp"
// clang-format on

#include "mirror/ui/SPRigaDispositivo.hpp"
#include "mirror/ui/SPRolePickerRow.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"

#include <QLabel>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

const bool busFinto = sulBusFinto();

// The band over the engine's own listing, on a made-up bus with a webcam,
// a capture adapter and an iPhone: only what the engine calls a mirror
// device gets a row.
TEST(SPRolePickerRowBus, AWebcamGetsNoRowUnlessTheUserNamedIt) {
    if (!busFinto) GTEST_SKIP() << perchéNessunBusFinto();
    isolateSettings();
    offscreenApplication();
    BusFinto bus;
    const auto webcam = bus.usb("1-1", "046d", "0825", "Webcam C270");
    bus.video(
        "video0", webcam,
        {"ID_V4L_CAPABILITIES", ":capture:", "ID_V4L_PRODUCT", "Webcam C270", "ID_SERIAL", "046d_0825_1"});
    const auto telefono = bus.usb("1-3", "05ac", "12a8", "iPhone");
    bus.video(
        "video2", telefono,
        {"ID_V4L_CAPABILITIES", ":capture:", "ID_V4L_PRODUCT", "iPhone di Anna", "ID_SERIAL", "Apple_1"});

    ManualClock orologio;
    MainQueue principale{orologio};
    TemporaryFolder cartella;
    auto deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo schermo(principale, *deposito);
    MotoreSpecchio specchio(principale);
    specchio.aggiorna();
    SPRolePickerRow fascia(
        {&specchio, &schermo, &principale, [] { return MotoreSpecchio::PermessoMancante::nessuno; }});
    const auto nomi = [&] {
        std::vector<std::string> n;
        for (SPRigaDispositivo* riga : fascia.righe())
            n.push_back(riga->nome()->text().toStdString());
        return n;
    };
    EXPECT_EQ(nomi(), std::vector<std::string>{"iPhone di Anna"});

    // Named by the user, the webcam is a mirror device at the next rescan.
    Defaults::standard().set("specchio.dispositivi", DefaultsList{"046d_0825_1"});
    specchio.aggiorna();
    EXPECT_EQ(nomi(), (std::vector<std::string>{"Webcam C270", "iPhone di Anna"}));
    Defaults::standard().remove("specchio.dispositivi");
}

} // namespace
} // namespace orvanto
