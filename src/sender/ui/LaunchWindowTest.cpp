#include "sender/ui/LaunchWindow.hpp"

#include "foundation/L10n.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "support/OffscreenApplication.hpp"
#include "virtualdisplay/ui/SezioneSchermoVirtuale.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using ::testing::HasSubstr;

VirtualDisplayConfig personalizzata(std::int64_t w, std::int64_t h, double hz) {
    VirtualDisplayConfig config;
    config.preset = VirtualDisplayConfig::Preset::custom;
    config.mode = {w, h, hz};
    config.hiDPI = false;
    return config;
}

// One start check: the allowed kinds, the configuration in the section, the
// button the user picks in an alert; then the alerts shown, the answer and
// the calls of onStartConnection.
struct Caso {
    const char* nome;
    const char* tb;
    const char* eth;
    const char* wifi;
    std::optional<VirtualDisplayConfig> config;
    int scelta; // the button chosen, -1 none
    bool conChiusura;
    std::vector<std::string> titoli;
    bool risposta;
    int avvii;
};

class LaunchWindowStartCheck : public ::testing::TestWithParam<Caso> {
protected:
    static void SetUpTestSuite() { offscreenApplication(); }
    void SetUp() override {
        ImpostazioniProvvisorie::pulisci({"ORVANTO_ALLOW_TB", "ORVANTO_ALLOW_ETH", "ORVANTO_ALLOW_WIFI", "ORVANTO_LOCKDOWN"},
                                        {"network.allowWiFi"});
    }
    void TearDown() override {
        ImpostazioniProvvisorie::pulisci({"ORVANTO_ALLOW_TB", "ORVANTO_ALLOW_ETH", "ORVANTO_ALLOW_WIFI"},
                                        {"network.allowWiFi"});
    }
};

TEST_P(LaunchWindowStartCheck, AnswersAsTheChecksSay) {
    const Caso& caso = GetParam();
    ::setenv("ORVANTO_ALLOW_TB", caso.tb, 1);
    ::setenv("ORVANTO_ALLOW_ETH", caso.eth, 1);
    ::setenv("ORVANTO_ALLOW_WIFI", caso.wifi, 1);
    LaunchWindow finestra;
    std::vector<LaunchWindow::Domanda> domande;
    finestra.chiedi = [&](const LaunchWindow::Domanda& d) {
        domande.push_back(d);
        return caso.scelta;
    };
    if (caso.config) finestra.sezioneSchermo().setDisplayConfig(*caso.config);
    int avvii = 0;
    NetworkPreferences ricevute;
    if (caso.conChiusura)
        finestra.onStartConnection = [&](const NetworkPreferences& prefs, const VirtualDisplayConfig&) {
            ++avvii;
            ricevute = prefs;
        };
    EXPECT_EQ(finestra.avviaConnessione(), caso.risposta);
    std::vector<std::string> titoli;
    for (const auto& d : domande) titoli.push_back(d.titolo);
    EXPECT_EQ(titoli, caso.titoli);
    EXPECT_EQ(avvii, caso.avvii);
    if (avvii) {
        EXPECT_EQ(ricevute, finestra.prefs());
    }
}

const std::string invalida = L10n::text("launchwindow.alert.invalid_config.title");
const std::string soloWiFi = L10n::text("launchwindow.alert.wifi_only.title");

INSTANTIATE_TEST_SUITE_P(
    Finestra, LaunchWindowStartCheck,
    ::testing::Values(
        Caso{"oddWidth", "1", "1", "1", personalizzata(1921, 1080, 60), 0, true, {invalida}, false, 0},
        Caso{"wifiOnlyProceed", "0", "0", "1", std::nullopt, 0, true, {soloWiFi}, true, 1},
        Caso{"wifiOnlyCancel", "0", "0", "1", std::nullopt, 1, true, {soloWiFi}, false, 0},
        Caso{"wifiOnlyClosed", "0", "0", "1", std::nullopt, -1, true, {soloWiFi}, false, 0},
        Caso{"thunderboltAndWifi", "1", "0", "1", std::nullopt, 0, true, {}, true, 1},
        Caso{"noClosures", "1", "1", "0", std::nullopt, 0, false, {}, true, 0}),
    [](const auto& info) { return std::string(info.param.nome); });

class LaunchWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        offscreenApplication();
        isolateSettings();
    }
};

TEST_F(LaunchWindowTest, AnInvalidSizeShowsItsReasonAndTheBounds) {
    LaunchWindow finestra;
    std::optional<LaunchWindow::Domanda> domanda;
    finestra.chiedi = [&](const LaunchWindow::Domanda& d) {
        domanda = d;
        return 0;
    };
    const auto config = personalizzata(1921, 1080, 60);
    finestra.sezioneSchermo().setDisplayConfig(config);
    EXPECT_FALSE(finestra.avviaConnessione());
    ASSERT_TRUE(domanda);
    const auto motivo = config.validate().message;
    ASSERT_TRUE(motivo);
    EXPECT_EQ(domanda->testo,
              *motivo + "\n\n" + L10n::format("launchwindow.alert.invalid_config.hint", {"640", "8192"}));
    EXPECT_THAT(domanda->bottoni, ::testing::ElementsAre(L10n::text("launchwindow.alert.invalid_config.button.fix")));
}

TEST_F(LaunchWindowTest, EveryUpdateButTheDeviceKeyPublishesTheSection) {
    LaunchWindow finestra;
    int avvisi = 0;
    auto registrazione = NotificationCenter::defaultCenter().addObserver(
        std::string(SezioneSchermoVirtuale::notificaInSessione), [&] { ++avvisi; });
    finestra.impostaDispositivo("mac-prova");
    EXPECT_EQ(avvisi, 0);
    finestra.impostaSchermoAltroMacPixel(std::pair{2560, 1600});
    finestra.impostaSchermoAltroMacPixel(std::pair{2560, 1600});
    EXPECT_EQ(avvisi, 2);
    EXPECT_EQ(SezioneSchermoVirtuale::inSessione(), &finestra.sezioneSchermo());
    EXPECT_EQ(finestra.schermoAltroMacPixel(), (std::pair{2560, 1600}));
    finestra.applica(personalizzata(2560, 1600, 60));
    finestra.impostaBloccoIOS(true);
    EXPECT_EQ(avvisi, 4);
    EXPECT_EQ(finestra.displayConfig().mode.width, 2560);
    EXPECT_TRUE(finestra.sezioneSchermo().bloccataPerIOS());
}

TEST_F(LaunchWindowTest, TheSectionAsksTheWindowsClosuresOrAnswersFalse) {
    LaunchWindow finestra;
    auto& sezione = finestra.sezioneSchermo();
    EXPECT_FALSE(sezione.onDensityChangeRequested(1.5));
    EXPECT_FALSE(sezione.isPipelineActiveChecker());
    sezione.onDisconnectRequested(); // nothing set: nothing happens

    std::vector<double> densita;
    int disconnessioni = 0;
    finestra.onDensityChangeRequested = [&](double d) {
        densita.push_back(d);
        return true;
    };
    finestra.isPipelineActiveChecker = [] { return true; };
    finestra.onDisconnectRequested = [&] { ++disconnessioni; };
    EXPECT_TRUE(sezione.onDensityChangeRequested(1.5));
    EXPECT_TRUE(sezione.isPipelineActiveChecker());
    sezione.onDisconnectRequested();
    EXPECT_THAT(densita, ::testing::ElementsAre(1.5));
    EXPECT_EQ(disconnessioni, 1);
}

TEST_F(LaunchWindowTest, AWindowClosedDuringTheWiFiAlertStartsNothing) {
    ::setenv("ORVANTO_ALLOW_TB", "0", 1);
    ::setenv("ORVANTO_ALLOW_ETH", "0", 1);
    ::setenv("ORVANTO_ALLOW_WIFI", "1", 1);
    auto finestra = std::make_unique<LaunchWindow>();
    ::unsetenv("ORVANTO_ALLOW_TB");
    ::unsetenv("ORVANTO_ALLOW_ETH");
    ::unsetenv("ORVANTO_ALLOW_WIFI");
    int avvii = 0;
    finestra->onStartConnection = [&](const NetworkPreferences&, const VirtualDisplayConfig&) { ++avvii; };
    LaunchWindow* vista = finestra.get();
    // The role stops inside the alert's loop, and its window goes.
    vista->chiedi = [&](const LaunchWindow::Domanda&) {
        finestra.reset();
        return 0;
    };
    EXPECT_FALSE(vista->avviaConnessione());
    EXPECT_EQ(avvii, 0);
}

} // namespace
} // namespace orvanto
