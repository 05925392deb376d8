#include "foundation/L10n.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvanto;
using L10n::Arguments;

namespace {

struct FillCase {
    const char* name;
    std::string pattern;
    Arguments arguments;
    std::string expected;
};

void PrintTo(const FillCase& c, std::ostream* out) {
    *out << '"' << c.pattern << '"';
}

class Fill : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fill, FillsPlaceholders) {
    const auto& c = GetParam();
    EXPECT_EQ(L10n::fill(c.pattern, c.arguments), c.expected);
}

const double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    L10n, Fill,
    ::testing::Values(
        FillCase{"object", "Codice errore: %@.", {"KZ-3002"}, "Codice errore: KZ-3002."},
        FillCase{"integers", "%d, %ld, %lld, %u", {1, -2L, 3LL, 4U}, "1, -2, 3, 4"},
        FillCase{"cString", "[%s]", {"testo"}, "[testo]"},
        FillCase{"realDefaultPrecision", "%f", {1.5}, "1.500000"},
        FillCase{"realPrecision", "%.1f MB", {2.26}, "2.3 MB"},
        FillCase{"realNoDecimals", "%.0f%%", {99.6}, "100%"},
        FillCase{"scientificUpper", "%.2E", {1234.5}, "1.23E+03"},
        FillCase{"positional", "%2$@ prima di %1$@", {"a", "b"}, "b prima di a"},
        FillCase{"positionalTyped", "%2$d di %1$@", {"Mac", 3}, "3 di Mac"},
        FillCase{"percent", "100%% fatto", {}, "100% fatto"},
        FillCase{"zeroPadded", "%02d:%02d", {5, 30}, "05:30"},
        FillCase{"leftAligned", "[%-4d]", {7}, "[7   ]"},
        FillCase{"plusSign", "%+d %+.1f", {5, -0.25}, "+5 -0.2"},
        FillCase{"zeroPadAfterSign", "%06.1f", {-2.5}, "-002.5"},
        FillCase{"widthCountsCharacters", "[%3@]", {"è"}, "[  è]"},
        // Arguments of another kind than their placeholder.
        FillCase{"textForInteger", "%d file", {"tre"}, "tre file"},
        FillCase{"realForInteger", "%d", {2.9}, "2"},
        FillCase{"nanForInteger", "%d", {nan}, "nan"},
        FillCase{"hugeRealForInteger", "%lld", {1e300}, "9223372036854775807"},
        FillCase{"integerForReal", "%.1f", {3}, "3.0"},
        FillCase{"textForReal", "%.1f", {"n/d"}, "n/d"},
        FillCase{"numbersForObject", "%@ e %@", {42, 2.5}, "42 e 2.5"},
        FillCase{"hugeUnsigned", "%lu", {std::numeric_limits<std::uint64_t>::max()}, "9223372036854775807"},
        // Missing arguments leave nothing behind.
        FillCase{"missingArguments", "a %@ b %d c", {}, "a  b  c"},
        FillCase{"missingPosition", "<%3$@>", {"x"}, "<>"},
        FillCase{"positionZero", "<%0$@>", {"x"}, "<>"},
        FillCase{"extraArgumentsIgnored", "%@", {"a", "b"}, "a"},
        // An argument is text, never a pattern.
        FillCase{"argumentNotAPattern", "%@", {"%d %n %s %%"}, "%d %n %s %%"},
        // Unknown or cut placeholders stay as written.
        FillCase{"unknownConversion", "%k%x", {1}, "%k%x"},
        FillCase{"trailingPercent", "50%", {1}, "50%"},
        FillCase{"cutPlaceholder", "fino al %5", {1}, "fino al %5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(L10n, WidthIsBounded) {
    EXPECT_EQ(L10n::fill("%999999999999d", {1}).size(), 1024u);
    EXPECT_LE(L10n::fill("%.999999999f", {1.0}).size(), 110u);
}

TEST(L10nTables, ChosenThenItalianThenKey) {
    TemporaryFolder folder;
    folder.write("it.json", R"({"a": "uno", "b": "due", "n": 5})");
    folder.write("en.json", R"({"a": "one", "n": "five"})");
    auto tables = L10n::Tables::load(folder.path(), "en");
    EXPECT_EQ(tables.text("a"), "one");
    EXPECT_EQ(tables.text("b"), "due");
    EXPECT_EQ(tables.text("n"), "five");
    EXPECT_EQ(tables.text("missing.key"), "missing.key");

    auto italian = L10n::Tables::load(folder.path(), "it");
    EXPECT_EQ(italian.text("a"), "uno");
    // A value that is not text counts as missing.
    EXPECT_EQ(italian.text("n"), "n");
}

TEST(L10nTables, BrokenOrMissingTableFallsBackToItalian) {
    TemporaryFolder folder;
    folder.write("it.json", R"({"a": "uno"})");
    folder.write("de.json", R"({"a": "eins",)");
    EXPECT_EQ(L10n::Tables::load(folder.path(), "de").text("a"), "uno");
    EXPECT_EQ(L10n::Tables::load(folder.path(), "fr").text("a"), "uno");
    EXPECT_EQ(L10n::Tables::load(folder.path() / "nowhere", "it").text("a"), "a");
}

TEST(L10nTables, FormatFillsTheChosenText) {
    TemporaryFolder folder;
    folder.write("it.json", R"({"k": "%d file su %@"})");
    folder.write("en.json", R"({"k": "%2$@ holds %1$d files"})");
    EXPECT_EQ(L10n::Tables::load(folder.path(), "it").format("k", {3, "Mac"}), "3 file su Mac");
    EXPECT_EQ(L10n::Tables::load(folder.path(), "en").format("k", {3, "Mac"}), "Mac holds 3 files");
}

TEST(L10nTables, LogDateFormat) {
    TemporaryFolder folder;
    folder.write("it.json", R"({})");
    EXPECT_EQ(L10n::Tables::load(folder.path(), "it").logDateFormat(), "dd/MM HH:mm:ss");
    folder.write("en.json", R"({"common.log_date_format": "MM/dd HH:mm"})");
    EXPECT_EQ(L10n::Tables::load(folder.path(), "en").logDateFormat(), "MM/dd HH:mm");
}

} // namespace
