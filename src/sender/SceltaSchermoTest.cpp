#include "sender/SceltaSchermo.hpp"

#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanto {
namespace {

using Preset = VirtualDisplayConfig::Preset;

struct Caso {
    const char* nome;
    SceltaSchermo::Dichiarazioni dichiarate;
    SceltaSchermo::Dispositivo dispositivo;
    bool adatta;
    // Expected.
    Preset preset;
    std::int64_t larghezza;
    std::int64_t altezza;
    bool hiDPI;
    std::vector<std::string> righe;
};

class SceltaSchermoTest : public ::testing::TestWithParam<Caso> {
protected:
    static void SetUpTestSuite() { isolateSettings(); }
};

TEST_P(SceltaSchermoTest, SceglieLoSchermoDellaSessione) {
    const Caso& caso = GetParam();
    VirtualDisplayConfig scelta = VirtualDisplayConfig::defaultConfig(); // 5K, HiDPI
    scelta.adattaAllAltroMac = caso.adatta;
    std::vector<std::string> righe;
    auto esito = SceltaSchermo::scegli(caso.dichiarate, caso.dispositivo, scelta,
                                       [&](std::string_view riga) { righe.emplace_back(riga); });
    ASSERT_TRUE(esito.config);
    EXPECT_EQ(esito.config->preset, caso.preset);
    EXPECT_EQ(esito.config->mode.width, caso.larghezza);
    EXPECT_EQ(esito.config->mode.height, caso.altezza);
    EXPECT_EQ(esito.config->hiDPI, caso.hiDPI);
    EXPECT_TRUE(esito.config->validate().valid);
    ASSERT_EQ(righe.size(), caso.righe.size()) << ::testing::PrintToString(righe);
    for (std::size_t i = 0; i < righe.size(); ++i) EXPECT_EQ(righe[i].rfind(caso.righe[i], 0), 0u) << righe[i];
}

const SceltaSchermo::Dispositivo unMac{"mac", "Studio", "mac-1"};

INSTANTIATE_TEST_SUITE_P(
    Casi, SceltaSchermoTest,
    ::testing::Values(
        Caso{"Retina",
             {std::pair{2560, 1600}, 2, std::nullopt, std::nullopt},
             unMac,
             true,
             Preset::macBook13,
             2560,
             1600,
             true,
             {"🎯 Adattamento automatico: 5120×2880 → 2560×1600 (schermo dichiarato dall'altro Mac)",
              "   L'altro Mac ha un pannello Retina → HiDPI acceso"}},
        Caso{"NonRetina",
             {std::pair{1920, 1080}, 1, std::nullopt, std::nullopt},
             unMac,
             true,
             Preset::fhd,
             1920,
             1080,
             false,
             {"🎯 Adattamento automatico: 5120×2880 → 1920×1080",
              "   L'altro Mac NON è Retina → HiDPI spento, niente pixel sprecati"}},
        Caso{"StessaMisuraSpegneHiDPI",
             {std::pair{5120, 2880}, 1, std::nullopt, std::nullopt},
             unMac,
             true,
             Preset::fiveK,
             5120,
             2880,
             false,
             {"🎯 Adattamento automatico: la risoluzione scelta combaciava già (5120×2880)", "   L'altro Mac NON è Retina"}},
        Caso{"VersioneVecchiaSenzaDisp",
             {},
             unMac,
             true,
             Preset::fiveK,
             5120,
             2880,
             true,
             {"ℹ️  Adattamento automatico non applicabile: l'altro Mac non dichiara la propria risoluzione (versione "
              "più vecchia). Uso la scelta manuale: 5120×2880"}},
        Caso{"SenzaScalaTieneLaScelta",
             {std::pair{1920, 1080}, std::nullopt, std::nullopt, std::nullopt},
             unMac,
             true,
             Preset::fhd,
             1920,
             1080,
             false,
             {"🎯 Adattamento automatico: 5120×2880 → 1920×1080",
              "   L'altro Mac non dichiara se è Retina (versione più vecchia) → tengo l'impostazione scelta"}},
        Caso{"MisuraDichiarataFuoriDaiLimiti",
             {std::pair{1001, 400}, 2, std::nullopt, std::nullopt},
             unMac,
             true,
             Preset::fiveK,
             5120,
             2880,
             true,
             {"⚠️ Adattamento automatico rifiutato: la misura dichiarata 1001×400 non è valida ("}},
        Caso{"AdattamentoSpento",
             {std::pair{1920, 1080}, 1, std::nullopt, std::nullopt},
             unMac,
             false,
             Preset::fiveK,
             5120,
             2880,
             true,
             {}},
        Caso{"PannelloDiIPhone",
             {std::pair{1179, 2556}, 3, std::pair{1179.0, 2556.0}, 3},
             {"iphone", "iPhone di Ada", "iphone-ada"},
             true,
             Preset::custom,
             2552,
             1176,
             true,
             {"📱 Grandezza scelta su questo Mac per iPhone di Ada: ",
              "🎯 Adattamento automatico: 5120×2880 → 2552×1176", "   L'altro Mac ha un pannello Retina"}},
        Caso{"PannelloDiUnMacNonConta",
             {std::pair{1920, 1080}, 1, std::pair{300.0, 200.0}, 2},
             unMac,
             true,
             Preset::fhd,
             1920,
             1080,
             false,
             {"ℹ️  Il ricevitore dice il pannello (pan) ma la misura resta quella annunciata",
              "🎯 Adattamento automatico: 5120×2880 → 1920×1080", "   L'altro Mac NON è Retina"}}),
    [](const ::testing::TestParamInfo<Caso>& info) { return std::string(info.param.nome); });

TEST(SceltaSchermoSenzaConfigurazione, NessunaConfigurazioneResta) {
    auto esito = SceltaSchermo::scegli({std::pair{1920, 1080}, 1, std::nullopt, std::nullopt}, {}, std::nullopt, {});
    EXPECT_FALSE(esito.config);
    ASSERT_TRUE(esito.misura);
    EXPECT_EQ(esito.misura->larghezza, 1920);
}

} // namespace
} // namespace orvanto
