#include "platform/resources/Resources.hpp"

#include <cerrno>
#include <gtest/gtest.h>

using namespace orvanto;

TEST(Resources, ExecutableIsThisTest) {
    // The name this process was started by, whichever test executable holds it.
    EXPECT_EQ(Resources::executablePath().filename(), program_invocation_short_name);
}

TEST(Resources, RootHoldsTheLocalisationTables) {
    EXPECT_TRUE(std::filesystem::is_directory(Resources::root() / "l10n")) << Resources::root();
}
