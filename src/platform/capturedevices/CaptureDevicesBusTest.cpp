#include "platform/capturedevices/CaptureDevices.hpp"

#include "platform/capturedevices/TestUdev.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "support/PulseDaemon.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

const bool busFinto = sulBusFinto();

class CaptureDevicesBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!busFinto) GTEST_SKIP() << perchéNessunBusFinto();
    }
};

TEST_F(CaptureDevicesBus, ListsCaptureNodesOnePerDeviceWithTheirUsbParent) {
    BusFinto bus;
    const auto adattatore = bus.usb("1-1", "534d", "2109", "USB Video");
    // A UVC device's second node carries metadata and cannot capture.
    bus.video("video0", adattatore,
              {"ID_V4L_CAPABILITIES", ":capture:", "ID_V4L_PRODUCT", "USB Video\x1b[31m", "ID_SERIAL", "MACROSILICON_1",
               "ID_PATH", "pci-0000:00:14.0-usb-0:1:1.0"});
    bus.video("video1", adattatore, {"ID_V4L_CAPABILITIES", ":", "ID_SERIAL", "MACROSILICON_1"});
    const auto webcam = bus.usb("1-2", "046d", "0825", "Webcam C270");
    const std::string lungo(80, 'w');
    bus.video("video2", webcam,
              {"ID_V4L_CAPABILITIES", ":capture:", "ID_V4L_PRODUCT", lungo.c_str(), "ID_PATH", "pci-0000:00:14.0-usb-0:2:1.0"});
    bus.scheda(3, adattatore, "pci-0000:00:14.0-usb-0:1:1.2");

    // No sound server answers: the card by ALSA's name.
    const auto elenco = CaptureDevices::elenco([] { return std::nullopt; });
    ASSERT_EQ(elenco.size(), 2u);
    EXPECT_EQ(elenco[0].id, "MACROSILICON_1");
    EXPECT_EQ(elenco[0].nome, "USB Video[31m");
    EXPECT_EQ(elenco[0].nodo, "/dev/video0");
    EXPECT_EQ(elenco[0].usb, (DispositivoSulBus{0x534d, 0x2109, "USB Video"}));
    EXPECT_EQ(elenco[0].ingressoAudio, "hw:3");
    EXPECT_EQ(elenco[1].id, "pci-0000:00:14.0-usb-0:2:1.0");
    EXPECT_EQ(elenco[1].nome, std::string(60, 'w'));
    EXPECT_EQ(elenco[1].ingressoAudio, "");
}

// The server's source of the adapter's card, by its sysfs path, not another
// card's.
TEST_F(CaptureDevicesBus, TheSoundInputIsTheServersSourceOfTheCard) {
    PulseDaemon daemon;
    if (!daemon.skipReason().empty()) GTEST_SKIP() << daemon.skipReason();
    BusFinto bus;
    const auto adattatore = bus.usb("1-1", "534d", "2109", "USB Video");
    bus.video("video0", adattatore, {"ID_V4L_CAPABILITIES", ":capture:", "ID_SERIAL", "MACROSILICON_1"});
    const auto scheda = bus.scheda(3, adattatore, "pci-0000:00:14.0-usb-0:1:1.2");
    ASSERT_FALSE(scheda.empty());
    const std::string devpath = scheda.substr(std::string_view("/sys").size());
    const auto sorgente = [&](const std::string& nome, const std::string& proprieta) {
        return daemon.pactl({"load-module", "module-remap-source", "source_name=" + nome, "master=casse.monitor",
                             "source_properties=" + proprieta}) == 0;
    };
    ASSERT_TRUE(sorgente("altra_scheda", "sysfs.path=/devices/1-2/sound/card4"));
    ASSERT_TRUE(sorgente("adattatore_ingresso", "sysfs.path=" + devpath));
    const auto server = SystemAudioTap::pulse(daemon.server());
    const auto limite = std::chrono::steady_clock::now() + 20s;
    while (!server->pronto() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(server->pronto());

    const auto elenco = CaptureDevices::elenco([&] { return server->sorgenti(); });
    ASSERT_EQ(elenco.size(), 1u);
    EXPECT_EQ(elenco[0].ingressoAudio, "adattatore_ingresso");
}

TEST_F(CaptureDevicesBus, AddAndRemoveReachTheWatch) {
    BusFinto bus;
    DispatchQueue coda("osserva");
    std::mutex mutex;
    std::condition_variable cambio;
    int eventi = 0;
    auto osservazione = CaptureDevices::osserva(coda, [&] {
        std::lock_guard guardia(mutex);
        ++eventi;
        cambio.notify_all();
    });
    ASSERT_TRUE(osservazione);
    const auto attendi = [&](int quanti) {
        std::unique_lock guardia(mutex);
        return cambio.wait_for(guardia, 20s, [&] { return eventi >= quanti; });
    };
    // The test bed sends "add" itself.
    const auto adattatore = bus.usb("1-1", "534d", "2109", "USB Video");
    ASSERT_TRUE(attendi(1));
    bus.evento(adattatore, "change");
    bus.evento(adattatore, "remove");
    ASSERT_TRUE(attendi(2));
    coda.sync([] {});
    std::lock_guard guardia(mutex);
    EXPECT_EQ(eventi, 2) << "a change is no add or remove";
}

} // namespace
} // namespace orvanto
