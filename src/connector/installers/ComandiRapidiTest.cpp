#include "connector/installers/ComandiRapidi.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace orvanto {
namespace {

// The children of every thread of this process, exited ones included until reaped.
std::string figli() {
    std::string tutti;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(thread.path() / "children");
        tutti += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return tutti;
}

TEST(ComandiRapidi, ListsNoShortcutsAtOnceStartingNothing) {
    EXPECT_FALSE(ComandiRapidi::disponibile());
    ASSERT_EQ(figli(), "");
    bool chiamato = false;
    ComandiRapidi::elencaPresenti([&](ComandiRapidi::NomiPresenti nomi) {
        chiamato = true;
        EXPECT_EQ(nomi, std::nullopt);
    });
    EXPECT_TRUE(chiamato);
    EXPECT_EQ(figli(), "");
}

} // namespace
} // namespace orvanto
