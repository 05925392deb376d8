#include "foundation/Lockdown.hpp"

#include "foundation/PreferencesStore.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/notifications/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

namespace orvanto {
namespace {

class LockdownTest : public ::testing::Test {
protected:
    void SetUp() override { ImpostazioniProvvisorie::pulisci({"ORVANTO_LOCKDOWN"}, {"lockdown.attivo"}); }
    void TearDown() override { ImpostazioniProvvisorie::pulisci({"ORVANTO_LOCKDOWN"}, {"lockdown.attivo"}); }

    int posts = 0;
    NotificationCenter::Registration registration =
        NotificationCenter::defaultCenter().addObserver(std::string(Lockdown::cambiata), [this] { ++posts; });
};

TEST_F(LockdownTest, VariableDecidesOverTheStoredValue) {
    struct Case {
        std::optional<const char*> variable;
        std::optional<bool> stored;
        bool attivo;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {std::nullopt, true, true},
        {std::nullopt, false, false},
        {"1", false, true},
        {"true", false, true},
        {"TrUe", std::nullopt, true},
        {"yes", true, false},
        {"0", true, false},
        {"", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "variable " << c.variable.value_or("(unset)") << " stored "
                                        << (c.stored ? (*c.stored ? "true" : "false") : "(none)"));
        ImpostazioniProvvisorie::pulisci({"ORVANTO_LOCKDOWN"}, {"lockdown.attivo"});
        if (c.stored)
            PreferencesStore::setBool(*c.stored, "lockdown.attivo");
        if (c.variable)
            ::setenv("ORVANTO_LOCKDOWN", *c.variable, 1);
        EXPECT_EQ(Lockdown::attivo(), c.attivo);
    }
}

TEST_F(LockdownTest, SettingStoresAndNotifiesEveryObserverOnceBeforeReturning) {
    int second = 0;
    auto other = NotificationCenter::defaultCenter().addObserver(std::string(Lockdown::cambiata), [&] {
        EXPECT_TRUE(Lockdown::attivo()) << "observers read the new value";
        ++second;
    });
    Lockdown::imposta(true);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(Lockdown::attivo());

    // What a relaunch reads: the suite's file.
    const auto file = PreferencesStore::defaults().path();
    const auto stored = nlohmann::json::parse(std::ifstream(file));
    EXPECT_EQ(stored.at("lockdown.attivo"), true) << file;
}

TEST_F(LockdownTest, SettingTheCurrentValueStoresAndPostsNothing) {
    Lockdown::imposta(false);
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(PreferencesStore::defaults().object("lockdown.attivo")) << "nothing stored";

    PreferencesStore::setBool(true, "lockdown.attivo");
    Lockdown::imposta(true);
    EXPECT_EQ(posts, 0);
}

TEST_F(LockdownTest, VariableOnHidesAStoredOff) {
    ::setenv("ORVANTO_LOCKDOWN", "1", 1);
    Lockdown::imposta(false);
    EXPECT_EQ(posts, 1) << "stored and posted";
    EXPECT_TRUE(Lockdown::attivo()) << "the variable still decides";
    EXPECT_EQ(PreferencesStore::defaults().object("lockdown.attivo"), std::optional<DefaultsValue>(false));

    ::unsetenv("ORVANTO_LOCKDOWN"); // the next launch, without the variable
    EXPECT_FALSE(Lockdown::attivo());
}

} // namespace
} // namespace orvanto
