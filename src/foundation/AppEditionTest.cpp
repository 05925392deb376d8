#include "foundation/AppEdition.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace orvanto {
namespace {

class AppEditionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvanto-edition-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::filesystem::path root;
};

TEST_F(AppEditionTest, ResourcesWithoutTheMarkerAreTheFullApplication) {
    std::ofstream(root / "receiver_only_edition") << "";
    std::filesystem::create_directory(root / "l10n");
    EXPECT_EQ(AppEdition::detect(root), AppEdition::full);
}

TEST_F(AppEditionTest, ResourcesWithTheMarkerAreTindro) {
    std::ofstream(root / ".receiver_only_edition");
    EXPECT_EQ(AppEdition::detect(root), AppEdition::tindro);
}

TEST_F(AppEditionTest, AMissingResourceFolderIsTheFullApplication) {
    EXPECT_EQ(AppEdition::detect(root / "absent"), AppEdition::full);
}

// Guards the source tree's resources: a stray marker there would turn every
// build of the full application into the receiver-only edition.
TEST(AppEditionCurrent, TheFullApplicationsResourcesHoldNoMarker) {
    EXPECT_EQ(AppEdition::current(), AppEdition::full);
    EXPECT_FALSE(AppEdition::isTindro());
}

} // namespace
} // namespace orvanto
