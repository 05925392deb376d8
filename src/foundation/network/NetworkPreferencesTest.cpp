#include "foundation/network/NetworkPreferences.hpp"

#include "foundation/Lockdown.hpp"
#include "foundation/PreferencesStore.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/defaults/Defaults.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace orvanto {
namespace {

#define VARIABILI {"ORVANTO_ALLOW_TB", "ORVANTO_ALLOW_ETH", "ORVANTO_ALLOW_WIFI", "ORVANTO_LOCKDOWN"}
#define CHIAVI {"network.allowThunderbolt", "network.allowEthernet", "network.allowWiFi", "lockdown.attivo"}

class NetworkPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { ImpostazioniProvvisorie::pulisci(VARIABILI, CHIAVI); }
    void TearDown() override { ImpostazioniProvvisorie::pulisci(VARIABILI, CHIAVI); }
};

TEST_F(NetworkPreferencesTest, EnvironmentSettingsAndLockdown) {
    using V = std::optional<const char*>;
    struct Case {
        V tb, eth, wifiEnv;
        std::optional<bool> wifiStored;
        bool lockdown;
        NetworkPreferences attesa;
    };
    const V unset;
    const Case cases[] = {
        {unset, unset, unset, std::nullopt, false, {true, true, true}},
        {"0", "0", unset, false, false, {true, true, true}}, // never nothing allowed
        {"0", "0", unset, std::nullopt, true, {true, true, false}},
        {"0", unset, unset, std::nullopt, true, {false, true, false}},
        {"TRUE", "1", unset, false, false, {true, true, false}},
        {"yes", "", unset, std::nullopt, false, {false, false, true}},
        {"0", "0", "0", true, false, {true, true, true}},
        {"0", "0", "1", false, false, {false, false, true}}, // the variable beats the stored choice
        {"0", "0", "0", std::nullopt, true, {true, true, false}},
        {unset, unset, "true", std::nullopt, true, {true, true, false}}, // Lockdown forbids Wi-Fi
        {unset, unset, unset, true, true, {true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "TB " << c.tb.value_or("-") << " ETH " << c.eth.value_or("-") << " WIFI "
                                        << c.wifiEnv.value_or("-") << " stored " << (c.wifiStored ? *c.wifiStored : -1)
                                        << " lockdown " << c.lockdown);
        ImpostazioniProvvisorie::pulisci(VARIABILI, CHIAVI);
        for (auto [name, value] : {std::pair{"ORVANTO_ALLOW_TB", c.tb}, std::pair{"ORVANTO_ALLOW_ETH", c.eth},
                                   std::pair{"ORVANTO_ALLOW_WIFI", c.wifiEnv}})
            if (value)
                ::setenv(name, *value, 1);
        if (c.wifiStored)
            PreferencesStore::setBool(*c.wifiStored, NetworkPreferences::keyWiFi);
        if (c.lockdown)
            Lockdown::imposta(true);
        const auto policy = NetworkPreferences::current();
        EXPECT_EQ(policy, c.attesa);
        EXPECT_TRUE(policy.anyAllowed());
    }
}

TEST_F(NetworkPreferencesTest, StoredWiredChoicesChangeNothing) {
    PreferencesStore::setBool(false, NetworkPreferences::keyThunderbolt);
    PreferencesStore::setBool(false, NetworkPreferences::keyEthernet);
    EXPECT_EQ(NetworkPreferences::current(), NetworkPreferences::allAllowed);
}

TEST_F(NetworkPreferencesTest, SavingUnderLockdownKeepsTheStoredWiFiChoice) {
    PreferencesStore::setBool(true, NetworkPreferences::keyWiFi);
    Lockdown::imposta(true);
    NetworkPreferences::save({false, true, false});
    auto& stored = PreferencesStore::defaults();
    EXPECT_EQ(stored.object(NetworkPreferences::keyThunderbolt), std::optional<DefaultsValue>(false));
    EXPECT_EQ(stored.object(NetworkPreferences::keyEthernet), std::optional<DefaultsValue>(true));
    EXPECT_EQ(stored.object(NetworkPreferences::keyWiFi), std::optional<DefaultsValue>(true));

    Lockdown::imposta(false);
    NetworkPreferences::save({true, true, false});
    EXPECT_EQ(stored.object(NetworkPreferences::keyWiFi), std::optional<DefaultsValue>(false));
    EXPECT_FALSE(NetworkPreferences::current().allowWiFi);
}

TEST_F(NetworkPreferencesTest, UnknownKindIsNeverAllowed) {
    EXPECT_FALSE(NetworkPreferences::allAllowed.isAllowed(NetworkInterfaceKind::unknown));
    const NetworkPreferences soloEthernet{false, true, false};
    EXPECT_TRUE(soloEthernet.isAllowed(NetworkInterfaceKind::ethernet));
    EXPECT_FALSE(soloEthernet.isAllowed(NetworkInterfaceKind::thunderbolt));
    EXPECT_FALSE(soloEthernet.isAllowed(NetworkInterfaceKind::wifi));
}

TEST_F(NetworkPreferencesTest, Coding) {
    const NetworkPreferences policy{true, false, true};
    EXPECT_EQ(NetworkPreferences::decode(policy.encode()), policy);
    EXPECT_EQ(NetworkPreferences::decode(R"({"allowThunderbolt":false,"allowEthernet":true,"allowWiFi":false})"),
              (NetworkPreferences{false, true, false}));
    for (const char* cattivo : {R"({"allowThunderbolt":true,"allowEthernet":true})",
                                R"({"allowThunderbolt":true,"allowEthernet":true,"allowWiFi":1})", "[]", "not json", ""})
        EXPECT_EQ(NetworkPreferences::decode(cattivo), std::nullopt) << cattivo;
}

} // namespace
} // namespace orvanto
