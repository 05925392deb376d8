#include "mirror/TelefoniSullaUSB.hpp"

#include "platform/capturedevices/TestUdev.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

const bool busFinto = sulBusFinto();

TEST(TelefoniSullaUSBBus, CountsPhonesByProductOrNameAndNothingElse) {
    if (!busFinto) GTEST_SKIP() << perchéNessunBusFinto();
    BusFinto bus;
    bus.usb("1-1", "05ac", "12a8", nullptr);
    bus.usb("1-2", "05ac", "1234", "iPad");
    bus.usb("1-3", "05ac", "024f", "Magic Keyboard");
    bus.usb("1-4", nullptr, "12a8", "iPhone");
    EXPECT_EQ(TelefoniSullaUSB::conta(), (TelefoniSullaUSB::Conteggio{2, false}));
}

TEST(TelefoniSullaUSBBus, AnEmptyBusCountsNone) {
    if (!busFinto) GTEST_SKIP() << perchéNessunBusFinto();
    BusFinto bus;
    EXPECT_EQ(TelefoniSullaUSB::conta(), (TelefoniSullaUSB::Conteggio{0, false}));
}

} // namespace
} // namespace orvanto
