#include "transfer/ModoCache.hpp"

#include "platform/defaults/Defaults.hpp"
#include "support/IsolatedSettings.hpp"

#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <vector>

namespace orvanto {
namespace {

using M = ModoCache::Modo;

TEST(ModoCache, TheVariableWinsWhenItNamesAModeElseTheSetting) {
    struct Caso {
        std::optional<std::string_view> ambiente, impostazione;
        M modo;
    };
    const std::vector<Caso> casi{
        {"NESSUNA", std::nullopt, M::nessuna},  {"nessuna", "scarico", M::nessuna},
        {"Piena", "nessuna", M::piena},         {"scarico", std::nullopt, M::scarico},
        {"sempre", "nessuna", M::nessuna},      {"", "Scarico", M::scarico},
        {"sempre", std::nullopt, M::piena},     {std::nullopt, "Scarico", M::scarico},
        {std::nullopt, "NESSUNA", M::nessuna},  {std::nullopt, "piena", M::piena},
        {std::nullopt, "spenta", M::piena},     {std::nullopt, "", M::piena},
        {std::nullopt, std::nullopt, M::piena},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(ModoCache::da(caso.ambiente, caso.impostazione), caso.modo)
            << caso.ambiente.value_or("(none)") << " / " << caso.impostazione.value_or("(none)");
}

// Worked out once, the same for every thread that asks at once; a later
// change waits for the next launch.
TEST(ModoCache, TheProcessModeIsWorkedOutOnce) {
    isolateSettings();
    ::unsetenv("ORVANTO_CACHE");
    Defaults::standard().set("trasferimento.cache", "Scarico");
    std::vector<std::future<M>> domande;
    for (int i = 0; i < 4; ++i)
        domande.push_back(std::async(std::launch::async, [] { return ModoCache::corrente(); }));
    for (auto& domanda : domande)
        EXPECT_EQ(domanda.get(), M::scarico);
    Defaults::standard().set("trasferimento.cache", "nessuna");
    ::setenv("ORVANTO_CACHE", "nessuna", 1);
    EXPECT_EQ(ModoCache::corrente(), M::scarico);
}

} // namespace
} // namespace orvanto
