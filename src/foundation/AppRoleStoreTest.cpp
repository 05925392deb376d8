#include "foundation/AppRoleStore.hpp"

#include "platform/defaults/Defaults.hpp"

#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orvanto {
namespace {

struct EnvironmentCase {
    const char* value; // nullptr: ORVANTO_ROLE unset
    std::optional<AppRole> expected;
};

class AppRoleStoreEnvironment : public ::testing::TestWithParam<EnvironmentCase> {
protected:
    void TearDown() override { unsetenv("ORVANTO_ROLE"); }
};

TEST_P(AppRoleStoreEnvironment, LowerCasesThenMatches) {
    const auto& param = GetParam();
    if (param.value) {
        setenv("ORVANTO_ROLE", param.value, 1);
    } else {
        unsetenv("ORVANTO_ROLE");
    }
    EXPECT_EQ(AppRoleStore::fromEnvironment(), param.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, AppRoleStoreEnvironment,
                         ::testing::Values(EnvironmentCase{"Receiver", AppRole::receiver},
                                           EnvironmentCase{"SENDER", AppRole::sender},
                                           EnvironmentCase{"sender", AppRole::sender},
                                           EnvironmentCase{"monitor", std::nullopt},
                                           EnvironmentCase{" receiver", std::nullopt},
                                           EnvironmentCase{"", std::nullopt},
                                           EnvironmentCase{nullptr, std::nullopt}));

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The only test here that touches the standard defaults: the settings folder
// must point at a private folder before their first use.
TEST(AppRoleStore, ForgetRemovesTheStoredRoleAndKeepsOtherSettings) {
    const auto& folder = isolateSettings();

    Defaults& defaults = Defaults::standard();
    ASSERT_TRUE(defaults.path().string().starts_with(folder.string()));
    defaults.set(AppRoleStore::key, "receiver");
    defaults.set("orvanto.other", "kept");
    ASSERT_NE(contents(defaults.path()).find("orvanto.role"), std::string::npos);

    AppRoleStore::forget();
    EXPECT_EQ(defaults.object(AppRoleStore::key), std::nullopt);
    EXPECT_EQ(defaults.string("orvanto.other"), "kept");
    std::string stored = contents(defaults.path());
    EXPECT_EQ(stored.find("orvanto.role"), std::string::npos);
    EXPECT_NE(stored.find("orvanto.other"), std::string::npos);

    AppRoleStore::forget(); // nothing left to remove
    EXPECT_EQ(defaults.string("orvanto.other"), "kept");
}

} // namespace
} // namespace orvanto
