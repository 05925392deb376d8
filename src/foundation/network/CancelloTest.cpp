#include "foundation/network/Cancello.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

TEST(Cancello, AdmitsInArrivalOrderEvenWhenALaterRequestWouldFit) {
    Cancello cancello(4);
    cancello.entra(3);
    std::atomic<int> dentro = 0;
    std::thread grande([&] {
        cancello.entra(2);
        dentro += 10;
    });
    while (cancello.liberi() != 1 || dentro != 0)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms); // let the big request take its ticket first
    std::thread piccolo([&] {
        cancello.entra(1);
        dentro += 1;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(dentro, 0) << "the small request waits behind the big one although one place is free";

    cancello.esce();
    grande.join();
    EXPECT_EQ(dentro, 10);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(dentro, 10);
    cancello.esce();
    piccolo.join();
    EXPECT_EQ(dentro, 11);
    EXPECT_EQ(cancello.liberi(), 0);
}

TEST(Cancello, RequestBeyondTheCapacityTakesAllPlaces) {
    Cancello cancello(2);
    cancello.entra(5);
    EXPECT_EQ(cancello.liberi(), 0);
}

} // namespace
} // namespace orvanto
