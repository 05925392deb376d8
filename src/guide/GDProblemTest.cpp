#include "guide/GDProblem.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace orvanto {
namespace {

std::vector<std::string> ancore(const std::vector<GDProblem>& elenco) {
    std::vector<std::string> a;
    for (const GDProblem& p : elenco) a.push_back(p.anchor);
    return a;
}

TEST(GDProblem, PermissionsComeApartFromTheOtherEntries) {
    EXPECT_EQ(ancore(GDProblem::permissions()), (std::vector<std::string>{"denied", "tccBug"}));
    const auto tutte = ancore(GDProblem::all());
    EXPECT_EQ(std::set<std::string>(tutte.begin(), tutte.end()).size(), tutte.size());
    for (const char* permesso : {"denied", "tccBug"}) EXPECT_EQ(std::count(tutte.begin(), tutte.end(), permesso), 0);
    EXPECT_EQ(tutte.back(), "log-assistenza");
    EXPECT_EQ(&GDProblem::all(), &GDProblem::all());
}

TEST(GDProblem, KeysFollowTheAnchor) {
    for (const auto* elenco : {&GDProblem::permissions(), &GDProblem::all()}) {
        for (const GDProblem& p : *elenco) {
            SCOPED_TRACE(p.anchor);
            EXPECT_EQ(p.titleKey, "guide.problem." + p.anchor + ".title");
            ASSERT_FALSE(p.bodyKeys.empty());
            for (std::size_t n = 0; n < p.bodyKeys.size(); ++n)
                EXPECT_EQ(p.bodyKeys[n], "guide.problem." + p.anchor + "." + std::to_string(n + 1));
        }
    }
}

} // namespace
} // namespace orvanto
