#include "guide/GDSection.hpp"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace orvanto {
namespace {

TEST(GDSection, RawValuesAndKeysInCaseOrder) {
    std::vector<std::string_view> valori;
    for (int n = 0; n < gdSectionCount; ++n) valori.push_back(rawValue(static_cast<GDSection>(n)));
    EXPECT_EQ(valori, (std::vector<std::string_view>{"firstConnection", "extendedDisplay", "mirror", "fileTransfer",
                                                     "control", "assistants", "tindro", "feedback", "problems",
                                                     "shortcuts", "permissions", "antivirus"}));
    EXPECT_EQ(gdSectionTitleKey(GDSection::tindro), "guide.sec.tn.title");
    EXPECT_EQ(gdSectionSubtitleKey(GDSection::firstConnection), "guide.sec.first.subtitle");
    EXPECT_EQ(gdSectionTitleKey(GDSection::control), "guide.sec.control.title");
}

} // namespace
} // namespace orvanto
