#include "platform/resources/Resources.hpp"

#include <gtest/gtest.h>

using namespace orvanto;

TEST(Resources, ExecutableIsThisTest) {
    EXPECT_EQ(Resources::executablePath().filename(), "ResourcesTest");
}

TEST(Resources, RootHoldsTheLocalisationTables) {
    EXPECT_TRUE(std::filesystem::is_directory(Resources::root() / "l10n")) << Resources::root();
}
