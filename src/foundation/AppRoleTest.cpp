#include "foundation/AppRole.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanto {
namespace {

TEST(AppRole, RawValuesRoundTrip) {
    for (AppRole role : {AppRole(AppRole::sender), AppRole(AppRole::receiver)}) {
        EXPECT_EQ(AppRole::fromRawValue(role.rawValue()), role);
    }
    EXPECT_EQ(AppRole(AppRole::sender).rawValue(), "sender");
    EXPECT_EQ(AppRole(AppRole::receiver).rawValue(), "receiver");
}

TEST(AppRole, OnlyTheExactRawValuesMakeARole) {
    const std::string texts[] = {"Sender", "RECEIVER", "", " sender", "sender ", "monitor", std::string("sender\0", 7)};
    for (const std::string& text : texts) {
        EXPECT_EQ(AppRole::fromRawValue(text), std::nullopt) << '"' << text << '"';
    }
}

} // namespace
} // namespace orvanto
