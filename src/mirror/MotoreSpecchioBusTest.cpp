#include "mirror/MotoreSpecchio.hpp"

#include "foundation/Frase.hpp"
#include "platform/capturedevices/TestUdev.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvanto {
namespace {

const bool busFinto = sulBusFinto();

class MotoreSpecchioBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() { isolateSettings(); }
    void SetUp() override {
        if (!busFinto) GTEST_SKIP() << perchéNessunBusFinto();
        const auto webcam = bus_.usb("1-1", "046d", "0825", "Webcam C270");
        bus_.video("video0", webcam, {"ID_V4L_CAPABILITIES", ":capture:", "ID_V4L_PRODUCT", "Webcam C270", "ID_SERIAL",
                                      "046d_0825_1"});
        const auto adattatore = bus_.usb("1-2", "534d", "2109", "USB Video");
        bus_.video("video1", adattatore,
                   {"ID_V4L_CAPABILITIES", ":capture:", "ID_V4L_PRODUCT", "USB Video", "ID_SERIAL", "MACROSILICON_1"});
        const auto telefono = bus_.usb("1-3", "05ac", "12a8", "iPhone");
        bus_.video("video2", telefono,
                   {"ID_V4L_CAPABILITIES", ":capture:", "ID_V4L_PRODUCT", "iPhone di Anna", "ID_SERIAL", "Apple_1"});
    }

    std::size_t righeCon(const MotoreSpecchio& motore, const std::string& testo) {
        const auto& righe = motore.registroRecente();
        return std::count_if(righe.begin(), righe.end(),
                             [&](const std::string& r) { return r.find(testo) != std::string::npos; });
    }

    BusFinto bus_;
};

TEST_F(MotoreSpecchioBus, OnlyPhonesAndDevicesTheUserNamedAreMirrorDevices) {
    MotoreSpecchio motore(MainQueue::shared());
    EXPECT_EQ(motore.elencoDispositivi(), (std::vector<DispositivoUSB>{{"Apple_1", "iPhone di Anna"}}));
    motore.elencoDispositivi();
    EXPECT_EQ(righeCon(motore, citazione("046d_0825_1")), 1u) << "once a run";
    EXPECT_EQ(righeCon(motore, citazione("MACROSILICON_1")), 1u);

    Defaults::standard().set("specchio.dispositivi", DefaultsList{"MACROSILICON_1"});
    EXPECT_EQ(motore.elencoDispositivi(),
              (std::vector<DispositivoUSB>{{"MACROSILICON_1", "USB Video"}, {"Apple_1", "iPhone di Anna"}}));
    Defaults::standard().set("specchio.dispositivi", DefaultsList{"/dev/video0"});
    EXPECT_EQ(motore.elencoDispositivi(),
              (std::vector<DispositivoUSB>{{"046d_0825_1", "Webcam C270"}, {"Apple_1", "iPhone di Anna"}}));
    EXPECT_EQ(motore.catture.at("046d_0825_1").nodo, "/dev/video0");
}

TEST_F(MotoreSpecchioBus, AWebcamIsNeverOpenedNorStartedByItself) {
    MotoreSpecchio motore(MainQueue::shared());
    motore.impostaAutomatico(true, "Webcam C270");
    motore.aggiorna();
    motore.apri("046d_0825_1", "Webcam C270");
    EXPECT_TRUE(motore.finestre.empty());
    EXPECT_EQ(motore.collegati, (std::vector<DispositivoUSB>{{"Apple_1", "iPhone di Anna"}}));
}

} // namespace
} // namespace orvanto
