#include "screen/DispositivoSchermo.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(DispositivoSchermoTest, NomeDistintoFallsBackToTheServiceOnlyForNamesakes) {
    const std::vector<DispositivoSchermo> trovati{
        {"Studio", "studio-1", false}, {"Studio", "studio-2", true}, {"Cucina", "cucina", false}};
    EXPECT_EQ(trovati[0].nomeDistinto(trovati), "studio-1");
    EXPECT_EQ(trovati[1].nomeDistinto(trovati), "studio-2");
    EXPECT_EQ(trovati[2].nomeDistinto(trovati), "Cucina");
    EXPECT_EQ(trovati[0].nomeDistinto({trovati[0]}), "Studio");
}

} // namespace
} // namespace orvanto
