#include "audio/AscoltiUscita.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(AscoltiUscita, DeliversToTheRegisteredListenerOnly) {
    int primo = 0;
    int secondo = 0;
    const auto a = AscoltiUscita::registra([&] { ++primo; });
    const auto b = AscoltiUscita::registra([&] { ++secondo; });
    EXPECT_GT(b, a);
    const auto prima = AscoltiUscita::consegnati();
    AscoltiUscita::consegna(a);
    AscoltiUscita::consegna(a);
    EXPECT_EQ(primo, 2);
    EXPECT_EQ(secondo, 0);
    EXPECT_EQ(AscoltiUscita::consegnati(), prima + 2);
    AscoltiUscita::rimuovi(a);
    AscoltiUscita::rimuovi(b);
}

TEST(AscoltiUscita, ANoticeAfterRemovalFindsNothing) {
    int chiamate = 0;
    const auto gettone = AscoltiUscita::registra([&] { ++chiamate; });
    AscoltiUscita::rimuovi(gettone);
    AscoltiUscita::rimuovi(gettone);
    const auto prima = AscoltiUscita::consegnati();
    AscoltiUscita::consegna(gettone);
    AscoltiUscita::consegna(gettone + 1'000);
    EXPECT_EQ(chiamate, 0);
    EXPECT_EQ(AscoltiUscita::consegnati(), prima + 2);
}

TEST(AscoltiUscita, AListenerMayRemoveItselfWhileCalled) {
    int chiamate = 0;
    AscoltiUscita::Gettone gettone = 0;
    gettone = AscoltiUscita::registra([&] {
        ++chiamate;
        AscoltiUscita::rimuovi(gettone);
    });
    AscoltiUscita::consegna(gettone);
    AscoltiUscita::consegna(gettone);
    EXPECT_EQ(chiamate, 1);
}

} // namespace
} // namespace orvanto
