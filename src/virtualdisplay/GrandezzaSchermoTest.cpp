#include "virtualdisplay/GrandezzaSchermo.hpp"

#include "foundation/L10n.hpp"
#include "foundation/network/PannelloDaTXT.hpp"
#include "platform/defaults/Defaults.hpp"
#include "support/IsolatedSettings.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanto {
namespace {

using Panel = std::pair<double, double>;

std::optional<std::span<const std::uint8_t>> txt(const std::string& value) {
    return std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
}

TEST(GrandezzaSchermo, SchermoDaTXTReadsThePanel) {
    struct Case {
        std::string value;
        std::optional<Panel> panel;
    };
    const Case cases[] = {
        {"2560x1600", Panel{2560, 1600}},
        {"1920x1080", Panel{1920, 1080}},
        {"1179x2556", Panel{1179, 2556}},
        {"1e3x800", Panel{1000, 800}},
        {"1920.5x1080.25", Panel{1920.5, 1080.25}},
        {"+2560x1600", Panel{2560, 1600}},
        {"8192x8192", Panel{8192, 8192}},
        {"1.5x2", Panel{1.5, 2}},
        {"8193x100", std::nullopt},
        {"100x8192.001", std::nullopt},
        {"1x1080", std::nullopt},
        {"1080x1", std::nullopt},
        {"-2560x1600", std::nullopt},
        {"9000x1000", std::nullopt},
        {"2560X1600", std::nullopt},
        {"2560 x 1600", std::nullopt},
        {" 2560x1600", std::nullopt},
        {"2560x 1600", std::nullopt},
        {"2560x\t1600", std::nullopt},
        {"2560x1600 ", std::nullopt},
        {"2560x", std::nullopt},
        {"x1600", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"1x2x3", std::nullopt},
        {"2560xx1600", std::nullopt},
        {"0X1P11x1600", Panel{2048, 1600}},
        {"infx1000", std::nullopt},
        {"1000xnan", std::nullopt},
        {"1e400x1000", std::nullopt},
        {"1920,5x1080", std::nullopt},
        {std::string("2560\0x1600", 10), std::nullopt},
        {"2560x1600\xC3", std::nullopt},
        {"\xFF\xFEx1600", std::nullopt},
        {"２560x1600", std::nullopt},
        {std::string(55, '0') + "2560x1600", Panel{2560, 1600}},  // 64 bytes
        {std::string(56, '0') + "2560x1600", std::nullopt},       // 65 bytes
    };
    for (const auto& c : cases) EXPECT_EQ(schermoDaTXT(txt(c.value)), c.panel) << '"' << c.value << '"';
    EXPECT_EQ(schermoDaTXT(std::nullopt), std::nullopt);
}

TEST(GrandezzaSchermo, ScalaDaTXTAcceptsOnlyTwoOrThree) {
    struct Case {
        std::string value;
        std::optional<int> choices;
    };
    const Case cases[] = {
        {"2", 2},          {"3", 3},           {"+2", 2},          {"+3", 3},           {"0003", 3},
        {"4", std::nullopt},  {"1", std::nullopt},   {"0", std::nullopt},   {"-2", std::nullopt},
        {"-3", std::nullopt}, {"2.0", std::nullopt}, {"", std::nullopt},    {" 2", std::nullopt},
        {"2 ", std::nullopt}, {"+", std::nullopt},   {"-", std::nullopt},   {"++2", std::nullopt},
        {"+-2", std::nullopt}, {"0x2", std::nullopt}, {"2e0", std::nullopt}, {"３", std::nullopt},
        {"\xFF", std::nullopt}, {std::string("2\0", 2), std::nullopt},
        {"18446744073709551618", std::nullopt}, {"99999999999999999999999999999999", std::nullopt},
        {std::string(200, '0') + "2", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(scalaDaTXT(txt(c.value)), c.choices) << '"' << c.value << '"';
    EXPECT_EQ(scalaDaTXT(std::nullopt), std::nullopt);
}

using Dimensione = MisuraSchermo::Dimensione;

class GrandezzaScelta : public ::testing::Test {
protected:
    static void SetUpTestSuite() { isolateSettings(); }
    void SetUp() override { pulisci(); }
    void TearDown() override { pulisci(); }
    static void pulisci() {
        for (const char* dispositivo : {"pad", "a.b", "a%2Eb", ""})
            Defaults::standard().remove(VirtualDisplayConfig::chiave("virtualDisplay.grandezza", dispositivo));
    }
};

TEST_F(GrandezzaScelta, MisuraPerDispositivoScalesAPanelByTheStoredSize) {
    struct Case {
        std::pair<double, double> pannello;
        GrandezzaSchermo grandezza;
        Dimensione misura;
    };
    const Case cases[] = {
        {{1179, 2556}, GrandezzaSchermo::normale, {2552, 1176}},
        {{1179, 2556}, GrandezzaSchermo::grande, {2280, 1056}},
        {{1179, 2556}, GrandezzaSchermo::moltoGrande, {2280, 1056}},
        {{2732, 2048}, GrandezzaSchermo::normale, {2728, 2048}},
        {{2732, 2048}, GrandezzaSchermo::grande, {2184, 1632}},
        {{2732, 2048}, GrandezzaSchermo::moltoGrande, {1824, 1368}},
        {{800, 600}, GrandezzaSchermo::normale, {1600, 1200}},
        {{800, 600}, GrandezzaSchermo::grande, {1600, 1200}},
        {{800, 600}, GrandezzaSchermo::moltoGrande, {1600, 1200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pannello.first << "x" << c.pannello.second << " "
                                        << c.grandezza.rawValue());
        GrandezzaSchermo::salva(c.grandezza, "pad");
        EXPECT_EQ(misuraPerDispositivo(std::pair{1024, 768}, c.pannello, 3, "ipad", "pad"),
                  (MisuraPerDispositivo{c.misura, c.grandezza}));
    }
}

TEST_F(GrandezzaScelta, MisuraPerDispositivoFallsBackToTheDeclaredScreen) {
    const std::pair dichiarato{2048, 1536};
    const std::pair pannello{2732.0, 2048.0};
    const MisuraPerDispositivo schermo{Dimensione{2048, 1536}, std::nullopt};
    EXPECT_EQ(misuraPerDispositivo(dichiarato, pannello, 3, "mac", "pad"), schermo);
    EXPECT_EQ(misuraPerDispositivo(dichiarato, pannello, 3, "iPad", "pad"), schermo) << "kinds match exactly";
    EXPECT_EQ(misuraPerDispositivo(dichiarato, pannello, 3, std::nullopt, "pad"), schermo);
    EXPECT_EQ(misuraPerDispositivo(dichiarato, std::nullopt, 3, "ipad", "pad"), schermo);
    // A thin panel grows past 8192 on its long side.
    EXPECT_EQ(misuraPerDispositivo(dichiarato, std::pair{8000.0, 200.0}, 3, "iphone", "pad"), schermo);
    EXPECT_EQ(misuraPerDispositivo(std::nullopt, std::pair{8000.0, 200.0}, 3, "iphone", "pad"),
              MisuraPerDispositivo{});
    EXPECT_EQ(misuraPerDispositivo(std::nullopt, std::nullopt, std::nullopt, "mac", std::nullopt),
              MisuraPerDispositivo{});
    // No device key: nothing stored to read, the peer's choices decide.
    EXPECT_EQ(misuraPerDispositivo(std::nullopt, pannello, 2, "ipad", std::nullopt),
              (MisuraPerDispositivo{Dimensione{2184, 1632}, GrandezzaSchermo::grande}));
}

TEST_F(GrandezzaScelta, SalvataKeepsToWhatThePeerOffers) {
    EXPECT_EQ(GrandezzaSchermo::salvata("pad", 3), GrandezzaSchermo::normale);
    EXPECT_EQ(GrandezzaSchermo::salvata("pad", 2), GrandezzaSchermo::grande);
    EXPECT_EQ(GrandezzaSchermo::salvata("pad", std::nullopt), GrandezzaSchermo::grande);
    EXPECT_EQ(GrandezzaSchermo::salvata(std::nullopt, 3), GrandezzaSchermo::normale);

    GrandezzaSchermo::salva(GrandezzaSchermo::moltoGrande, "pad");
    EXPECT_EQ(GrandezzaSchermo::salvata("pad", 3), GrandezzaSchermo::moltoGrande);
    EXPECT_EQ(GrandezzaSchermo::salvata("pad", 2), GrandezzaSchermo::grande) << "not offered: the last offered";
    EXPECT_EQ(GrandezzaSchermo::salvata(std::nullopt, 2), GrandezzaSchermo::grande);

    GrandezzaSchermo::salva(GrandezzaSchermo::normale, "pad");
    EXPECT_EQ(GrandezzaSchermo::salvata("pad", 2), GrandezzaSchermo::normale);

    for (const DefaultsValue& estraneo : {DefaultsValue("enorme"), DefaultsValue(1), DefaultsValue(true)}) {
        Defaults::standard().set("virtualDisplay.grandezza.pad", estraneo);
        EXPECT_EQ(GrandezzaSchermo::letta("pad"), std::nullopt);
        EXPECT_EQ(GrandezzaSchermo::salvata("pad", 3), GrandezzaSchermo::normale);
    }
}

TEST_F(GrandezzaScelta, EveryDeviceKeyKeepsItsOwnSize) {
    GrandezzaSchermo::salva(GrandezzaSchermo::grande, "a.b");
    GrandezzaSchermo::salva(GrandezzaSchermo::moltoGrande, "a%2Eb");
    GrandezzaSchermo::salva(GrandezzaSchermo::normale, "");
    EXPECT_EQ(GrandezzaSchermo::letta("a.b"), GrandezzaSchermo::grande);
    EXPECT_EQ(GrandezzaSchermo::letta("a%2Eb"), GrandezzaSchermo::moltoGrande);
    EXPECT_EQ(GrandezzaSchermo::letta(""), GrandezzaSchermo::normale);
    EXPECT_EQ(Defaults::standard().object("virtualDisplay.grandezza.a%2Eb"), DefaultsValue("grande"));
    EXPECT_EQ(Defaults::standard().object("virtualDisplay.grandezza.a%252Eb"), DefaultsValue("moltoGrande"));
}

TEST(GrandezzaSchermo, OptionsFactorsAndLabels) {
    using G = GrandezzaSchermo;
    EXPECT_EQ(G::opzioni(3), (std::vector<G>{G::normale, G::grande, G::moltoGrande}));
    for (std::optional<int> scelte : {std::optional<int>(2), std::optional<int>(), std::optional<int>(4)})
        EXPECT_EQ(G::opzioni(scelte), (std::vector<G>{G::normale, G::grande}));
    EXPECT_EQ(G(G::normale).fattore(), 1.0);
    EXPECT_EQ(G(G::grande).fattore(), 0.8);
    EXPECT_EQ(G(G::moltoGrande).fattore(), 0.67);
    for (G grandezza : {G::normale, G::grande, G::moltoGrande})
        EXPECT_EQ(G::fromRawValue(grandezza.rawValue()), grandezza);
    EXPECT_EQ(G::fromRawValue("Grande"), std::nullopt);

    const std::string grande = L10n::text("sc.dispositivo.ios.grandezza.grande");
    const std::string moltoGrande = L10n::text("sc.dispositivo.ios.grandezza.moltoGrande");
    EXPECT_EQ(G(G::grande).etichetta(), grande);
    EXPECT_EQ(G(G::grande).etichettaConIngrandimento(2732, 2048), grande + " (+25%)");
    EXPECT_EQ(G(G::moltoGrande).etichettaConIngrandimento(2732, 2048), moltoGrande + " (+50%)");
    EXPECT_EQ(G(G::grande).etichettaConIngrandimento(1179, 2556), grande + " (+10%)");
    EXPECT_EQ(G(G::normale).etichettaConIngrandimento(2732, 2048), G(G::normale).etichetta());
    EXPECT_EQ(G(G::grande).etichettaConIngrandimento(800, 600), grande) << "both sizes end at the minimum";
}

// A process whose locale writes decimals with a comma must still read peers' values.
TEST(GrandezzaSchermo, PanelIgnoresTheProcessLocale) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("orvanto-locale-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()
                                                                                  ->current_test_info()
                                                                                  ->name());
    std::filesystem::create_directories(folder);
    const std::string target = (folder / "de_DE.UTF-8").string();
    const char* argv[] = {"localedef", "-i", "de_DE", "-c", "-f", "UTF-8", target.c_str(), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0)
        waitpid(pid, &status, 0);
    if (status != 0) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "localedef could not build a de_DE locale to test with";
    }
    setenv("LOCPATH", folder.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    ASSERT_EQ(std::strtod("1920,5", nullptr), 1920.5) << "the comma locale is in force";

    EXPECT_EQ(schermoDaTXT(txt("1920,5x1080")), std::nullopt);
    EXPECT_EQ(schermoDaTXT(txt("1920.5x1080")), (Panel{1920.5, 1080}));

    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace orvanto
