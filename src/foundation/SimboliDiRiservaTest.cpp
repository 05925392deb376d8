#include "foundation/SimboliDiRiserva.hpp"

#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using SimboliDiRiserva::Voce;

TEST(SimboliDiRiservaTabella, HoldsEveryNameOnce) {
    EXPECT_EQ(SimboliDiRiserva::tabella().size(), 114u);
}

struct Campione {
    const char* nome;
    Voce voce;
};

TEST(SimboliDiRiservaTabella, SampleEntries) {
    const Campione campioni[] = {
        {"checkmark.circle.fill", {Voce::carattere, "✓"}},
        {"xmark.circle.fill", {Voce::carattere, "✕"}},
        {"chevron.left", {Voce::carattere, "◂"}},
        {"square.and.arrow.up", {Voce::carattere, "⤒"}},
        {"ipad.landscape", {Voce::carattere, "▭"}},
        {"ipad", {Voce::carattere, "▯"}},
        {"pause.fill", {Voce::carattere, "⏸\uFE0E"}},
        {"control", {Voce::carattere, "⌃"}},
        {"terminal.fill", {Voce::carattere, ">_"}},
        {"wifi.slash", {Voce::carattere, "▂▄▆"}},
        {"wifi.exclamationmark", {Voce::carattere, "⚠\uFE0E"}},
        {"stethoscope", {Voce::carattere, "🩺"}},
        {"envelope", {Voce::carattere, "✉\uFE0E"}},
        {"lock.shield", {Voce::sistema, "changes-prevent"}},
        {"lock.open", {Voce::sistema, "changes-allow"}},
        {"folder", {Voce::sistema, "folder"}},
        {"folder.badge.gear", {Voce::carattere, "⚙\uFE0E"}},
    };
    const auto& tabella = SimboliDiRiserva::tabella();
    for (const auto& [nome, voce] : campioni) {
        auto found = tabella.find(nome);
        ASSERT_NE(found, tabella.end()) << nome;
        EXPECT_EQ(found->second, voce) << nome;
    }
}

// The selector is invisible in a listing and easy to lose in an edit; exactly
// these eight characters carry it.
TEST(SimboliDiRiservaTabella, TextStyleSelectorOnExactlyTheEightCharacters) {
    constexpr std::string_view selector = "\uFE0E";
    std::set<std::string_view> withSelector;
    for (const auto& [nome, voce] : SimboliDiRiserva::tabella()) {
        if (voce.caso == Voce::carattere && voce.testo.find(selector) != std::string_view::npos) {
            withSelector.insert(voce.testo);
        }
    }
    std::set<std::string_view> expected{"⚠\uFE0E", "↖\uFE0E", "⚙\uFE0E", "⏸\uFE0E",
                                        "⌨\uFE0E", "⚡\uFE0E", "☁\uFE0E", "✉\uFE0E"};
    EXPECT_EQ(withSelector, expected);
}

TEST(SimboliDiRiservaTabella, OnlyLocksAndTheFolderAreThemeIcons) {
    std::set<std::string_view> themed;
    for (const auto& [nome, voce] : SimboliDiRiserva::tabella()) {
        if (voce.caso == Voce::sistema) themed.insert(nome);
    }
    EXPECT_EQ(themed, (std::set<std::string_view>{"lock", "lock.fill", "lock.shield", "lock.open", "folder"}));
}

class SimboliDiRiservaVoce : public ::testing::Test {
protected:
    CapturedLog log;
};

TEST_F(SimboliDiRiservaVoce, AnUnknownNameGivesNoneAndIsLoggedOnce) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SimboliDiRiserva::voce("non.esiste"), std::nullopt);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("] [Orvanto] simbolo senza riserva: non.esiste")) << lines[0];
}

TEST_F(SimboliDiRiservaVoce, NamesAreMatchedExactly) {
    EXPECT_EQ(SimboliDiRiserva::voce("Globe"), std::nullopt);
    EXPECT_EQ(SimboliDiRiserva::voce("globe "), std::nullopt);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(SimboliDiRiservaVoce, AKnownNameLogsNothing) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SimboliDiRiserva::voce("globe"), (Voce{Voce::carattere, "🌐"}));
    }
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace orvanto
