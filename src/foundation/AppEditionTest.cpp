#include "foundation/AppEdition.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace orvanto {
namespace {

class AppEditionTest : public ::testing::Test {
protected:
    TemporaryFolder temporary;
    std::filesystem::path root = temporary.path();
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
