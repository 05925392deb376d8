#include "transfer/TestoByte.hpp"

#include "platform/resources/Resources.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(TestoByte, DecimalUnitsInEachLanguage) {
    const struct {
        std::int64_t byte;
        const char* it;
        const char* en;
    } casi[]{
        {0, "0 byte", "0 bytes"},
        {1, "1 byte", "1 byte"},
        {999, "999 byte", "999 bytes"},
        {1000, "1 kB", "1 kB"},
        {999'600, "1 MB", "1 MB"},
        {1'500'000, "1,5 MB", "1.5 MB"},
        {1'099'511'627'776, "1,1 TB", "1.1 TB"},
        {1'234'567'890, "1,23 GB", "1.23 GB"},
    };
    const auto it = L10n::Tables::load(Resources::root() / "l10n", "it");
    const auto en = L10n::Tables::load(Resources::root() / "l10n", "en");
    for (const auto& caso : casi) {
        EXPECT_EQ(testoByte(caso.byte, it), caso.it);
        EXPECT_EQ(testoByte(caso.byte, en), caso.en);
    }
}

} // namespace
} // namespace orvanto
