#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

using Preset = VirtualDisplayConfig::Preset;
using Chiavi = std::vector<std::pair<std::string, DefaultsValue>>;

const std::vector<std::string> basi{
    "virtualDisplay.presetRaw",         "virtualDisplay.customWidth", "virtualDisplay.customHeight",
    "virtualDisplay.customRefreshRate", "virtualDisplay.hiDPI",       "virtualDisplay.guiDensity",
    "virtualDisplay.adattaAllAltroMac", "virtualDisplay.fotogrammi",
};

// Device keys whose text could reach another key if it were pasted as it is.
const std::vector<std::string> dispositiviInsidiosi{"a.b", "a/b", "a%2Eb", "",
                                                    std::string("a\nb\x01\x7F", 5)};

VirtualDisplayConfig configurazione(Preset preset, VirtualDisplayMode mode, bool hiDPI, double densita,
                                    bool adatta, std::int64_t fotogrammi) {
    VirtualDisplayConfig config;
    config.preset = preset;
    config.mode = mode;
    config.hiDPI = hiDPI;
    config.guiDensity = densita;
    config.adattaAllAltroMac = adatta;
    config.fotogrammi = fotogrammi;
    return config;
}

class VirtualDisplayConfigTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { isolateSettings(); }
    void SetUp() override { pulisci(); }
    void TearDown() override { pulisci(); }

    // Every key of the virtual display, global and for every device these tests use.
    static void pulisci() {
        std::vector<std::optional<std::string>> dispositivi{std::nullopt, "mac-a"};
        for (const auto& d : dispositiviInsidiosi)
            dispositivi.emplace_back(d);
        for (const auto& base : basi)
            for (const auto& d : dispositivi)
                Defaults::standard().remove(VirtualDisplayConfig::chiave(base, d));
    }

    static void scrivi(const Chiavi& chiavi) {
        for (const auto& [chiave, valore] : chiavi)
            Defaults::standard().set(chiave, valore);
    }
};

TEST_F(VirtualDisplayConfigTest, LoadTakesWhatIsStoredAndTheDefaultsForTheRest) {
    const VirtualDisplayConfig predefinita = VirtualDisplayConfig::defaultConfig();
    // Stored globally: a custom size with its density, fitting off and 30 fps.
    const Chiavi personalizzata{
        {"virtualDisplay.presetRaw", "Personalizzato"},
        {"virtualDisplay.customWidth", 3000},
        {"virtualDisplay.customHeight", 2000},
        {"virtualDisplay.customRefreshRate", 75.0},
        {"virtualDisplay.guiDensity", 1.5},
        {"virtualDisplay.adattaAllAltroMac", false},
        {"virtualDisplay.fotogrammi", 30},
    };
    struct Case {
        const char* nome;
        Chiavi memorizzate;
        std::optional<std::string> dispositivo;
        VirtualDisplayConfig attesa;
    };
    const Case cases[] = {
        {"nothing stored", {}, std::nullopt, predefinita},
        {"nothing stored for a device", {}, "mac-a", predefinita},
        {"Full HD is not HiDPI",
         {{"virtualDisplay.presetRaw", "Full HD"}},
         std::nullopt,
         configurazione(Preset::fhd, {1920, 1080, 60}, false, 2.0, true, 60)},
        {"custom without values starts at 2560 x 1440",
         {{"virtualDisplay.presetRaw", "Personalizzato"}},
         std::nullopt,
         configurazione(Preset::custom, {2560, 1440, 60}, true, 2.0, true, 60)},
        {"global custom size", personalizzata, std::nullopt,
         configurazione(Preset::custom, {3000, 2000, 75}, true, 1.5, false, 30)},
        {"a device falls back to preset, size and density, never to fit and rate", personalizzata, "mac-a",
         configurazione(Preset::custom, {3000, 2000, 75}, true, 1.5, true, 60)},
        {"a device's own values win",
         [&] {
             Chiavi chiavi = personalizzata;
             chiavi.insert(chiavi.end(), {{"virtualDisplay.presetRaw.mac-a", "MacBook 13\""},
                                          {"virtualDisplay.guiDensity.mac-a", 1.25},
                                          {"virtualDisplay.adattaAllAltroMac.mac-a", false},
                                          {"virtualDisplay.fotogrammi.mac-a", 30}});
             return chiavi;
         }(),
         "mac-a", configurazione(Preset::macBook13, {2560, 1600, 60}, true, 1.25, false, 30)},
        {"a fixed preset ignores stored custom values",
         {{"virtualDisplay.presetRaw", "MacBook Pro 14\""}, {"virtualDisplay.customWidth", 3000}},
         std::nullopt,
         configurazione(Preset::macBookPro14, {3024, 1964, 60}, true, 2.0, true, 60)},
        {"a name of no preset", {{"virtualDisplay.presetRaw", "Studio Display"}}, std::nullopt, predefinita},
        {"a preset that is not text", {{"virtualDisplay.presetRaw", 3}}, std::nullopt, predefinita},
        {"a device's preset that is not text does not fall back",
         {{"virtualDisplay.presetRaw", "Full HD"}, {"virtualDisplay.presetRaw.mac-a", true}},
         "mac-a",
         predefinita},
        {"a rate of 24 loads as 60", {{"virtualDisplay.fotogrammi", 24}}, std::nullopt, predefinita},
        {"a rate stored as text loads as 60",
         {{"virtualDisplay.fotogrammi", "30"}},
         std::nullopt,
         predefinita},
        {"a rate stored as a real loads as 60",
         {{"virtualDisplay.fotogrammi", 30.0}},
         std::nullopt,
         predefinita},
        {"custom values of the wrong type take their defaults",
         {{"virtualDisplay.presetRaw", "Personalizzato"},
          {"virtualDisplay.customWidth", "3000"},
          {"virtualDisplay.customHeight", 2000.0},
          {"virtualDisplay.customRefreshRate", "75"}},
         std::nullopt,
         configurazione(Preset::custom, {2560, 1440, 60}, true, 2.0, true, 60)},
        {"a whole refresh rate is a number",
         {{"virtualDisplay.presetRaw", "Personalizzato"}, {"virtualDisplay.customRefreshRate", 50}},
         std::nullopt,
         configurazione(Preset::custom, {2560, 1440, 50}, true, 2.0, true, 60)},
        {"a device's custom value of the wrong type does not fall back",
         {{"virtualDisplay.presetRaw", "Personalizzato"},
          {"virtualDisplay.customWidth", 3000},
          {"virtualDisplay.customWidth.mac-a", "3200"}},
         "mac-a",
         configurazione(Preset::custom, {2560, 1440, 60}, true, 2.0, true, 60)},
        {"a density stored as text", {{"virtualDisplay.guiDensity", "1.5"}}, std::nullopt, predefinita},
        {"a density stored as a boolean", {{"virtualDisplay.guiDensity", true}}, std::nullopt, predefinita},
        {"a density off the options is kept",
         {{"virtualDisplay.guiDensity", 1.6}},
         std::nullopt,
         configurazione(Preset::fiveK, {5120, 2880, 60}, true, 1.6, true, 60)},
        {"fitting stored as text or a number",
         {{"virtualDisplay.adattaAllAltroMac", "false"}},
         std::nullopt,
         predefinita},
        {"fitting stored as 0", {{"virtualDisplay.adattaAllAltroMac", 0}}, std::nullopt, predefinita},
        // The HiDPI switch comes from where the preset came from.
        {"Full HD with its switch on",
         {{"virtualDisplay.presetRaw", "Full HD"}, {"virtualDisplay.hiDPI", true}},
         std::nullopt,
         configurazione(Preset::fhd, {1920, 1080, 60}, true, 2.0, true, 60)},
        {"5K with its switch off",
         {{"virtualDisplay.hiDPI", false}},
         std::nullopt,
         configurazione(Preset::fiveK, {5120, 2880, 60}, false, 2.0, true, 60)},
        {"a switch stored as text takes the preset's default",
         {{"virtualDisplay.presetRaw", "Full HD"}, {"virtualDisplay.hiDPI", "true"}},
         std::nullopt,
         configurazione(Preset::fhd, {1920, 1080, 60}, false, 2.0, true, 60)},
        {"a switch stored as 1 takes the preset's default",
         {{"virtualDisplay.presetRaw", "Full HD"}, {"virtualDisplay.hiDPI", 1}},
         std::nullopt,
         configurazione(Preset::fhd, {1920, 1080, 60}, false, 2.0, true, 60)},
        {"a device's preset brings the device's switch",
         {{"virtualDisplay.presetRaw.mac-a", "Full HD"},
          {"virtualDisplay.hiDPI.mac-a", true},
          {"virtualDisplay.hiDPI", false}},
         "mac-a",
         configurazione(Preset::fhd, {1920, 1080, 60}, true, 2.0, true, 60)},
        {"a global preset brings the global switch, not the device's",
         {{"virtualDisplay.presetRaw", "Full HD"}, {"virtualDisplay.hiDPI.mac-a", true}},
         "mac-a",
         configurazione(Preset::fhd, {1920, 1080, 60}, false, 2.0, true, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        pulisci();
        scrivi(c.memorizzate);
        EXPECT_EQ(VirtualDisplayConfig::load(c.dispositivo), c.attesa);
    }
}

TEST_F(VirtualDisplayConfigTest, SaveWritesEveryFieldWithItsTypeAndLoadGivesItBack) {
    const VirtualDisplayConfig config =
        configurazione(Preset::custom, {3002, 1800, 90}, false, 1.75, false, 30);
    for (const std::optional<std::string>& dispositivo :
         {std::optional<std::string>{}, std::optional<std::string>{"mac-a"}}) {
        SCOPED_TRACE(dispositivo.value_or("(global)"));
        pulisci();
        config.save(dispositivo);
        const auto chiave = [&](std::string_view base) {
            return VirtualDisplayConfig::chiave(base, dispositivo);
        };
        const Defaults& store = Defaults::standard();
        EXPECT_EQ(store.object(chiave("virtualDisplay.presetRaw")), DefaultsValue("Personalizzato"));
        EXPECT_EQ(store.object(chiave("virtualDisplay.customWidth")), DefaultsValue(std::int64_t{3002}));
        EXPECT_EQ(store.object(chiave("virtualDisplay.customHeight")), DefaultsValue(std::int64_t{1800}));
        EXPECT_EQ(store.object(chiave("virtualDisplay.customRefreshRate")), DefaultsValue(90.0));
        EXPECT_EQ(store.object(chiave("virtualDisplay.hiDPI")), DefaultsValue(false));
        EXPECT_EQ(store.object(chiave("virtualDisplay.guiDensity")), DefaultsValue(1.75));
        EXPECT_EQ(store.object(chiave("virtualDisplay.adattaAllAltroMac")), DefaultsValue(false));
        EXPECT_EQ(store.object(chiave("virtualDisplay.fotogrammi")), DefaultsValue(std::int64_t{30}));
        EXPECT_EQ(VirtualDisplayConfig::load(dispositivo), config);
    }
}

TEST_F(VirtualDisplayConfigTest, AFixedPresetLeavesEarlierCustomValues) {
    configurazione(Preset::custom, {3000, 2000, 50}, true, 2.0, true, 60).save("mac-a");
    VirtualDisplayConfig fisso = VirtualDisplayConfig::defaultConfig();
    fisso.preset = Preset::macBook13;
    fisso.mode = Preset(Preset::macBook13).mode();
    fisso.save("mac-a");
    EXPECT_EQ(VirtualDisplayConfig::load("mac-a").preset, Preset::macBook13);

    Defaults::standard().set(VirtualDisplayConfig::chiave("virtualDisplay.presetRaw", "mac-a"),
                             "Personalizzato");
    EXPECT_EQ(VirtualDisplayConfig::load("mac-a").mode, (VirtualDisplayMode{3000, 2000, 50}));
}

TEST_F(VirtualDisplayConfigTest, DensityAndRateAreSavedAlone) {
    VirtualDisplayConfig::saveGuiDensity(1.5, "mac-a");
    VirtualDisplayConfig::saveFotogrammi(30, "mac-a");
    VirtualDisplayConfig::saveFotogrammi(30, std::nullopt);
    EXPECT_EQ(Defaults::standard().object("virtualDisplay.guiDensity.mac-a"), DefaultsValue(1.5));
    EXPECT_EQ(Defaults::standard().object("virtualDisplay.fotogrammi.mac-a"),
              DefaultsValue(std::int64_t{30}));
    EXPECT_EQ(Defaults::standard().object("virtualDisplay.fotogrammi"), DefaultsValue(std::int64_t{30}));
    EXPECT_FALSE(Defaults::standard().object("virtualDisplay.presetRaw.mac-a"));
    EXPECT_FALSE(Defaults::standard().object("virtualDisplay.guiDensity"));
    const VirtualDisplayConfig letta = VirtualDisplayConfig::load("mac-a");
    EXPECT_EQ(letta.guiDensity, 1.5);
    EXPECT_EQ(letta.fotogrammi, 30);
}

// No device key reaches another device's key or a global one, whatever its text.
TEST_F(VirtualDisplayConfigTest, EveryDeviceKeyKeepsItsOwnValues) {
    configurazione(Preset::fhd, {1920, 1080, 60}, false, 2.0, false, 30).save(std::nullopt);
    for (std::size_t i = 0; i < dispositiviInsidiosi.size(); ++i) {
        const auto width = 1000 + 2 * static_cast<std::int64_t>(i);
        configurazione(Preset::custom, {width, 1000, 60}, true, 1.5, i % 2 == 0, 60)
            .save(dispositiviInsidiosi[i]);
    }
    for (std::size_t i = 0; i < dispositiviInsidiosi.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "device " << i);
        const VirtualDisplayConfig letta = VirtualDisplayConfig::load(dispositiviInsidiosi[i]);
        EXPECT_EQ(letta.mode.width, 1000 + 2 * static_cast<std::int64_t>(i));
        EXPECT_EQ(letta.adattaAllAltroMac, i % 2 == 0);
    }
    EXPECT_EQ(VirtualDisplayConfig::load(std::nullopt),
              configurazione(Preset::fhd, {1920, 1080, 60}, false, 2.0, false, 30));

    EXPECT_EQ(VirtualDisplayConfig::chiave("virtualDisplay.fotogrammi", "a.b"),
              "virtualDisplay.fotogrammi.a%2Eb");
    EXPECT_EQ(VirtualDisplayConfig::chiave("virtualDisplay.fotogrammi", "a%2Eb"),
              "virtualDisplay.fotogrammi.a%252Eb");
    EXPECT_EQ(VirtualDisplayConfig::chiave("virtualDisplay.fotogrammi", ""), "virtualDisplay.fotogrammi.");
    EXPECT_EQ(VirtualDisplayConfig::chiave("virtualDisplay.fotogrammi", std::nullopt),
              "virtualDisplay.fotogrammi");
    EXPECT_EQ(VirtualDisplayConfig::chiave("virtualDisplay.fotogrammi", std::string("a\nb\x01\x7F", 5)),
              "virtualDisplay.fotogrammi.a%0Ab%01%7F");
}

TEST(VirtualDisplayConfigRules, Validate) {
    struct Case {
        VirtualDisplayMode mode;
        std::optional<std::string> messaggio;
    };
    const std::string larghezza =
        L10n::format("virtualdisplay.validation.width_out_of_range", {"640", "8192"});
    const std::string altezza =
        L10n::format("virtualdisplay.validation.height_out_of_range", {"480", "8192"});
    const std::string frequenza =
        L10n::format("virtualdisplay.validation.refresh_out_of_range", {"24", "120"});
    const std::string pari = L10n::text("virtualdisplay.validation.must_be_even");
    const Case cases[] = {
        {{639, 480, 60}, larghezza},
        {{640, 479, 60}, altezza},
        {{641, 480, 60}, pari},
        {{640, 480, 24}, std::nullopt},
        {{8192, 8192, 120}, std::nullopt},
        {{2560, 1440, 60.5}, std::nullopt},
        {{8194, 480, 60}, larghezza},
        {{640, 8194, 60}, altezza},
        {{640, 480, 23.9}, frequenza},
        {{640, 480, 120.1}, frequenza},
        {{640, 481, 60}, pari},
        {{639, 479, 10}, larghezza},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.description());
        VirtualDisplayConfig config;
        config.preset = Preset::custom;
        config.mode = c.mode;
        const auto esito = config.validate();
        EXPECT_EQ(esito.valid, !c.messaggio);
        EXPECT_EQ(esito.message, c.messaggio);
    }
    EXPECT_NE(larghezza.find("8192"), std::string::npos) << larghezza;
}

TEST(VirtualDisplayConfigRules, ConDimensioni) {
    VirtualDisplayConfig base = configurazione(Preset::custom, {3000, 2000, 75}, false, 1.5, false, 30);
    struct Case {
        std::int64_t width, height;
        std::optional<bool> hiDPI;
        Preset preset;
        VirtualDisplayMode mode;
        bool hiDPIAtteso;
    };
    const Case cases[] = {
        {2560, 1600, std::nullopt, Preset::macBook13, {2560, 1600, 60}, true},
        {1920, 1080, std::nullopt, Preset::fhd, {1920, 1080, 60}, false},
        {1920, 1080, true, Preset::fhd, {1920, 1080, 60}, true},
        {2000, 1000, std::nullopt, Preset::custom, {2000, 1000, 75}, false},
        {2000, 1000, true, Preset::custom, {2000, 1000, 75}, true},
        // The custom preset's starting size is no match: it stays custom.
        {2560, 1440, std::nullopt, Preset::custom, {2560, 1440, 75}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const VirtualDisplayConfig mossa = base.conDimensioni(c.width, c.height, c.hiDPI);
        EXPECT_EQ(mossa.preset, c.preset);
        EXPECT_EQ(mossa.mode, c.mode);
        EXPECT_EQ(mossa.hiDPI, c.hiDPIAtteso);
        EXPECT_EQ(mossa.guiDensity, 1.5);
        EXPECT_FALSE(mossa.adattaAllAltroMac);
        EXPECT_EQ(mossa.fotogrammi, 30);
    }
}

TEST(VirtualDisplayConfigRules, OnlyAPhoneOrTabletKindForcesDensityAndFit) {
    const VirtualDisplayConfig base =
        configurazione(Preset::macBook13, {2560, 1600, 60}, true, 1.25, false, 30);
    const VirtualDisplayConfig forzata =
        configurazione(Preset::macBook13, {2560, 1600, 60}, true, 2.0, true, 30);
    EXPECT_EQ(base.adattataAlDispositivo("ipad"), forzata);
    EXPECT_EQ(base.adattataAlDispositivo("iphone"), forzata);
    EXPECT_EQ(base.adattataAlDispositivo("iPad"), base);
    EXPECT_EQ(base.adattataAlDispositivo("iPhone"), base);
    EXPECT_EQ(base.adattataAlDispositivo("mac"), base);
    EXPECT_EQ(base.adattataAlDispositivo(std::nullopt), base);
    EXPECT_EQ(base.perIOS(), forzata);
}

TEST(VirtualDisplayConfigRules, Presets) {
    const auto& tutti = Preset::allCases();
    ASSERT_EQ(tutti.size(), 10u);
    EXPECT_EQ(tutti.front(), Preset::sixK);
    EXPECT_EQ(tutti.back(), Preset::custom);
    for (Preset preset : tutti) {
        EXPECT_EQ(Preset::fromRawValue(preset.rawValue()), preset) << preset.rawValue();
        EXPECT_EQ(preset.mode().refreshRate, 60.0);
        EXPECT_EQ(preset.hiDPIPredefinito(), preset != Preset::fhd);
        EXPECT_FALSE(preset.subtitle().empty());
        EXPECT_NE(preset.subtitle().rfind("virtualdisplay.", 0), 0u) << "untranslated " << preset.subtitle();
    }
    EXPECT_EQ(Preset(Preset::fourK).rawValue(), "4K iMac 21.5\"");
    EXPECT_EQ(Preset(Preset::fourK).rawValue().size(), 13u);
    EXPECT_EQ(Preset(Preset::sixK).mode(), (VirtualDisplayMode{6016, 3384, 60}));
    EXPECT_EQ(Preset(Preset::custom).mode(), (VirtualDisplayMode{2560, 1440, 60}));
    // The 5K preset is stored by its old name but shown by its size.
    EXPECT_EQ(Preset(Preset::fiveK).rawValue(), "5K iMac");
    EXPECT_EQ(Preset(Preset::fiveK).menuTitle(), "5K (5120×2880)");
    EXPECT_EQ(Preset(Preset::macBookPro14).menuTitle(), "MacBook Pro 14\" · 3024 × 1964");
    EXPECT_EQ(Preset(Preset::custom).displayName(), L10n::text("virtualdisplay.preset.custom.name"));
    EXPECT_EQ(Preset(Preset::custom).menuTitle(), L10n::text("virtualdisplay.preset.custom.name"));
    EXPECT_EQ(Preset::fromRawValue("5K iMac "), std::nullopt);
    EXPECT_EQ(Preset::fromRawValue("4K iMac 21.5"), std::nullopt);
    EXPECT_EQ((VirtualDisplayMode{5120, 2880, 59.94}).description(), "5120 × 2880 @ 60 Hz");
}

TEST(VirtualDisplayConfigRules, DensityOptionsAreLabelledInOrder) {
    const auto opzioni = VirtualDisplayConfig::densityOptions();
    ASSERT_EQ(opzioni.size(), 4u);
    const double densita[] = {2.0, 1.75, 1.5, 1.25};
    for (std::size_t i = 0; i < opzioni.size(); ++i) {
        EXPECT_EQ(opzioni[i].densita, densita[i]);
        EXPECT_NE(opzioni[i].etichetta.rfind("virtualdisplay.", 0), 0u)
            << "untranslated " << opzioni[i].etichetta;
    }
    EXPECT_TRUE(VirtualDisplayConfig::dispositiviIOS().contains("ipad"));
    EXPECT_FALSE(VirtualDisplayConfig::dispositiviIOS().contains("mac"));
}

} // namespace
} // namespace orvanto
