#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/TendinaFotogrammi.hpp"

#include "foundation/PreferencesStore.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/defaults/Defaults.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>

namespace orvanto {
namespace {

#define VARIABILI                                                                                                  \
    {"ORVANTO_SRC_IP", "ORVANTO_DEST_IP", "ORVANTO_FPS", "ORVANTO_GOP", "ORVANTO_BITRATE", "ORVANTO_BITRATE_MAX",  \
     "ORVANTO_BITRATE_INTEL", "ORVANTO_BITRATE_MAX_INTEL", "ORVANTO_GOP_INTEL", "ORVANTO_PROFILE_FPS",             \
     "ORVANTO_QUEUE_DEPTH", "ORVANTO_INCLUDE_IDLE", "ORVANTO_CODEC"}
#define CHIAVI                                                                                                     \
    {"sender.sourceIP", "sender.destIP", "sender.fps", "sender.gop", "sender.bitrate", "sender.bitrate.max",       \
     "mittente.bitrateIntel", "mittente.bitrateMaxIntel", "mittente.gopIntel", "mittente.provaFotogrammi",         \
     "sender.queueDepth"}

constexpr std::string_view chiaveIdle = "mittente.accettaFotogrammiIdentici";

class SenderConfigTest : public ::testing::Test {
protected:
    void SetUp() override { pulisci(); }
    void TearDown() override { pulisci(); }

    static void pulisci() {
        ImpostazioniProvvisorie::pulisci(VARIABILI, CHIAVI);
        Defaults::standard().remove(chiaveIdle);
        SenderConfig::codecDiSessione = std::nullopt;
        SenderConfig::gradinoAttuale = 0;
    }
};

TEST_F(SenderConfigTest, DefaultsWithNothingSetOrStored) {
    EXPECT_EQ(SenderConfig::srcIP(), "");
    EXPECT_EQ(SenderConfig::destIP(), "");
    EXPECT_EQ(SenderConfig::codec(), Codec::h264);
    EXPECT_EQ(SenderConfig::fps(), 30);
    EXPECT_EQ(SenderConfig::gop(), 15);
    EXPECT_EQ(SenderConfig::bitrate(), 60'000'000);
    EXPECT_EQ(SenderConfig::bitrateMax(), 100'000'000);
    EXPECT_EQ(SenderConfig::queueDepth(), 3);
    EXPECT_FALSE(SenderConfig::includeIdle());
    EXPECT_EQ(EncoderProfile::highBandwidth(), (EncoderProfile{60'000'000, 100'000'000, 30, 15, "high-bandwidth"}));
    EXPECT_EQ(SenderConfig::profile(NetworkInterfaceKind::ethernet),
              (EncoderProfile{60'000'000, 90'000'000, 30, 60, "intel-tuned"}));
    EXPECT_TRUE(SenderConfig::cavoLimitaA30());
    EXPECT_EQ(SenderConfig::chiaveNotaFotogrammi(), "launchwindow.virtual_display.fps.hint");
    EXPECT_EQ(SenderConfig::destPort, 5000);
    EXPECT_EQ(SenderConfig::maxPayload, 1432u);
}

TEST_F(SenderConfigTest, EnvironmentBeatsStoredBeatsDefault) {
    struct Case {
        const char* variabile;
        const char* chiave;
        std::optional<const char*> ambiente;
        std::optional<std::int64_t> salvato;
        std::int64_t atteso;
    };
    const Case cases[] = {
        {"ORVANTO_FPS", "sender.fps", "60", 24, 60},
        {"ORVANTO_FPS", "sender.fps", std::nullopt, 24, 24},
        {"ORVANTO_FPS", "sender.fps", "", 24, 24},      // an empty variable is ignored
        {"ORVANTO_FPS", "sender.fps", "abc", std::nullopt, 30}, // so is one that does not parse
        {"ORVANTO_GOP_INTEL", "mittente.gopIntel", "90", std::nullopt, 90},
        {"ORVANTO_BITRATE_MAX_INTEL", "mittente.bitrateMaxIntel", std::nullopt, 12'000'000, 12'000'000},
        {"ORVANTO_QUEUE_DEPTH", "sender.queueDepth", "5", 4, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variabile);
        pulisci();
        if (c.ambiente) ::setenv(c.variabile, *c.ambiente, 1);
        if (c.salvato) PreferencesStore::defaults().set(c.chiave, *c.salvato);
        const std::string_view variabile = c.variabile;
        const std::int64_t letto = variabile == "ORVANTO_FPS"            ? SenderConfig::fps()
                                   : variabile == "ORVANTO_GOP_INTEL"    ? SenderConfig::gopIntel()
                                   : variabile == "ORVANTO_QUEUE_DEPTH" ? SenderConfig::queueDepth()
                                                                         : SenderConfig::bitrateMaxIntel();
        EXPECT_EQ(letto, c.atteso);
    }
    pulisci();
    PreferencesStore::setString("10.0.0.2", "sender.destIP");
    ::setenv("ORVANTO_SRC_IP", "10.0.0.1", 1);
    EXPECT_EQ(SenderConfig::destIP(), "10.0.0.2");
    EXPECT_EQ(SenderConfig::srcIP(), "10.0.0.1");
}

TEST_F(SenderConfigTest, CodecFromEnvironmentThenSessionThenH264) {
    struct Case {
        std::optional<const char*> ambiente;
        std::optional<Codec> sessione;
        Codec atteso;
    };
    const Case cases[] = {
        {"HEVC", Codec::h264, Codec::hevc}, // the variable beats the session's override
        {"h264", Codec::hevc, Codec::h264},
        {"av1", Codec::hevc, Codec::hevc},  // another name is ignored
        {"", std::nullopt, Codec::h264},
        {std::nullopt, Codec::hevc, Codec::hevc},
        {std::nullopt, std::nullopt, Codec::h264},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ambiente.value_or("(unset)"));
        pulisci();
        if (c.ambiente) ::setenv("ORVANTO_CODEC", *c.ambiente, 1);
        SenderConfig::codecDiSessione = c.sessione;
        EXPECT_EQ(SenderConfig::codec(), c.atteso);
    }
    EXPECT_EQ(Codec(Codec::hevc).rawValue(), "hevc");
    EXPECT_EQ(Codec::fromRawValue("h264"), std::optional<Codec>(Codec::h264));
    EXPECT_EQ(Codec::fromRawValue("H264"), std::nullopt);
}

TEST_F(SenderConfigTest, IncludeIdleOnlyForExactlyOneOrTheStandardDefaults) {
    struct Case {
        std::optional<const char*> ambiente;
        std::optional<bool> salvato;
        bool atteso;
    };
    const Case cases[] = {
        {"1", std::nullopt, true},
        {"true", true, false}, // unlike other switches, "true" is not "1"
        {"", true, false},     // set, even empty, it decides
        {std::nullopt, true, true},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ambiente.value_or("(unset)"));
        pulisci();
        if (c.ambiente) ::setenv("ORVANTO_INCLUDE_IDLE", *c.ambiente, 1);
        if (c.salvato) Defaults::standard().set(chiaveIdle, *c.salvato);
        EXPECT_EQ(SenderConfig::includeIdle(), c.atteso);
    }
    // The settings suite does not hold this choice.
    pulisci();
    PreferencesStore::setBool(true, chiaveIdle);
    EXPECT_FALSE(SenderConfig::includeIdle());
    PreferencesStore::remove(chiaveIdle);
}

TEST_F(SenderConfigTest, ProfilePerLinkKindAndTestFrameRate) {
    struct Case {
        std::optional<const char*> prova;
        NetworkInterfaceKind kind;
        EncoderProfile atteso;
    };
    const EncoderProfile intel{60'000'000, 90'000'000, 30, 60, "intel-tuned"};
    const EncoderProfile wifi{6'000'000, 9'000'000, 24, 24, "wifi-tuned"};
    const Case cases[] = {
        {std::nullopt, NetworkInterfaceKind::ethernet, intel},
        {std::nullopt, NetworkInterfaceKind::thunderbolt, intel},
        {std::nullopt, NetworkInterfaceKind::unknown, intel},
        {std::nullopt, NetworkInterfaceKind::wifi, wifi},
        {"60", NetworkInterfaceKind::ethernet, {60'000'000, 90'000'000, 60, 120, "intel-tuned · ⚠️ PROVA 60fps"}},
        {"60", NetworkInterfaceKind::wifi, {6'000'000, 9'000'000, 60, 60, "wifi-tuned · ⚠️ PROVA 60fps"}},
        {"30", NetworkInterfaceKind::ethernet, intel},
        {"121", NetworkInterfaceKind::ethernet, intel},
        {"0", NetworkInterfaceKind::ethernet, intel},
        {"-5", NetworkInterfaceKind::ethernet, intel},
        {"1", NetworkInterfaceKind::ethernet, {60'000'000, 90'000'000, 1, 2, "intel-tuned · ⚠️ PROVA 1fps"}},
        {"1", NetworkInterfaceKind::wifi, {6'000'000, 9'000'000, 1, 1, "wifi-tuned · ⚠️ PROVA 1fps"}},
        {"45", NetworkInterfaceKind::ethernet, {60'000'000, 90'000'000, 45, 90, "intel-tuned · ⚠️ PROVA 45fps"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prova.value_or("(unset)") << " on " << c.kind.rawValue());
        pulisci();
        if (c.prova) ::setenv("ORVANTO_PROFILE_FPS", *c.prova, 1);
        EXPECT_EQ(SenderConfig::profile(c.kind), c.atteso);
    }
}

TEST_F(SenderConfigTest, TestFrameRateRoundsTheScaledIntervalHalfAwayFromZero) {
    // GOP 45 at 30 fps: 5 fps gives 7.5, rounded to 8.
    PreferencesStore::defaults().set("mittente.gopIntel", 45);
    ::setenv("ORVANTO_PROFILE_FPS", "5", 1);
    EXPECT_EQ(SenderConfig::profile(NetworkInterfaceKind::ethernet).gop, 8);
}

TEST_F(SenderConfigTest, IntelSettingsAreReadAtEachCall) {
    EXPECT_EQ(SenderConfig::profile(NetworkInterfaceKind::ethernet).bitrate, 60'000'000);
    ::setenv("ORVANTO_BITRATE_INTEL", "20000000", 1);
    EXPECT_EQ(SenderConfig::profile(NetworkInterfaceKind::ethernet).bitrate, 20'000'000);
}

TEST_F(SenderConfigTest, TestFrameRateAboveThirtyFreesTheWiredPopup) {
    ::setenv("ORVANTO_PROFILE_FPS", "60", 1);
    EXPECT_FALSE(SenderConfig::cavoLimitaA30());
    const auto tendina = TendinaFotogrammi::calcola(60, false, SenderConfig::cavoLimitaA30(), "nota");
    EXPECT_TRUE(tendina.attiva);
    ::setenv("ORVANTO_PROFILE_FPS", "24", 1);
    EXPECT_TRUE(SenderConfig::cavoLimitaA30());
}

TEST_F(SenderConfigTest, SizeLadder) {
    constexpr auto senzaLimite = std::numeric_limits<std::int64_t>::max();
    ASSERT_EQ(SenderConfig::gradini.size(), 5u);
    EXPECT_EQ(SenderConfig::gradini[0], (SenderConfig::Gradino{senzaLimite, senzaLimite}));
    EXPECT_EQ(SenderConfig::gradini[4], (SenderConfig::Gradino{1920, 1080}));

    struct Case {
        std::int64_t attuale;
        std::int64_t width, height;
        std::optional<std::int64_t> atteso;
    };
    const Case cases[] = {
        {0, 3840, 2160, 2},           // rung 1 is not smaller in either dimension
        {0, 5120, 2880, 1},
        {0, 3000, 2000, 2},           // smaller in one dimension is enough
        {0, 1600, 900, std::nullopt}, // no rung is smaller
        {2, 3200, 1800, 3},
        {3, 2560, 1440, 4},
        {4, 3840, 2160, std::nullopt}, // the last rung has nothing below it
        {7, 3840, 2160, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.attuale << " refused " << c.width << "x" << c.height);
        SenderConfig::gradinoAttuale = c.attuale;
        EXPECT_EQ(SenderConfig::gradinoSotto(c.width, c.height), c.atteso);
    }

    const std::pair<std::int64_t, SenderConfig::Gradino> misure[] = {
        {0, {senzaLimite, senzaLimite}}, {2, {3200, 1800}}, {4, {1920, 1080}}, {9, {1920, 1080}}};
    for (const auto& [indice, misura] : misure) {
        SenderConfig::gradinoAttuale = indice;
        EXPECT_EQ(SenderConfig::misuraDelGradino(), misura) << indice;
    }
}

} // namespace
} // namespace orvanto
