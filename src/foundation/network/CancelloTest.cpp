#include "foundation/network/Cancello.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Waits, with a deadline, until `condizione` holds.
bool finche(const std::function<bool()>& condizione) {
    const auto fine = std::chrono::steady_clock::now() + 10s;
    while (!condizione()) {
        if (std::chrono::steady_clock::now() > fine) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(Cancello, AdmitsInArrivalOrderEvenWhenALaterRequestWouldFit) {
    Cancello cancello(4);
    cancello.entra(3);
    std::atomic<int> dentro = 0;
    std::thread grande([&] {
        cancello.entra(2);
        dentro += 10;
    });
    ASSERT_TRUE(finche([&] { return cancello.inAttesa() == 1; })) << "the big request took its ticket";
    std::thread piccolo([&] {
        cancello.entra(1);
        dentro += 1;
    });
    ASSERT_TRUE(finche([&] { return cancello.inAttesa() == 2; })) << "the small request took the next one";
    EXPECT_EQ(dentro, 0) << "the small request waits behind the big one although one place is free";
    EXPECT_EQ(cancello.liberi(), 1);

    cancello.esce();
    grande.join();
    EXPECT_EQ(dentro, 10);
    EXPECT_EQ(cancello.inAttesa(), 1) << "the small request still waits: no place is free";
    cancello.esce();
    piccolo.join();
    EXPECT_EQ(dentro, 11);
    EXPECT_EQ(cancello.liberi(), 0);
    EXPECT_EQ(cancello.inAttesa(), 0);
}

TEST(Cancello, RequestBeyondTheCapacityTakesAllPlaces) {
    Cancello cancello(2);
    cancello.entra(5);
    EXPECT_EQ(cancello.liberi(), 0);
}

} // namespace
} // namespace orvanto
