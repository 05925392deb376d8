#include "receiver/pipeline/LaunchStatusSetting.hpp"

#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/defaults/Defaults.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(LaunchStatusSetting, OnUnlessABooleanOrNumberSaysOff) {
    ImpostazioniProvvisorie::pulisci({}, {"receiver.preventStandby"});
    auto& defaults = Defaults::standard();
    EXPECT_TRUE(LaunchStatusSetting::preventStandbyEnabled()) << "nothing stored";
    struct Caso {
        DefaultsValue valore;
        bool acceso;
    };
    for (const auto& c : {Caso{DefaultsValue{false}, false}, Caso{DefaultsValue{true}, true},
                          Caso{DefaultsValue{std::string("NO")}, true}, Caso{DefaultsValue{std::int64_t{0}}, false},
                          Caso{DefaultsValue{std::int64_t{1}}, true}}) {
        defaults.set(LaunchStatusSetting::preventStandbyKey, c.valore);
        EXPECT_EQ(LaunchStatusSetting::preventStandbyEnabled(), c.acceso);
    }
    defaults.remove(LaunchStatusSetting::preventStandbyKey);
}

} // namespace
} // namespace orvanto
