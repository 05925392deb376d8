#include "virtualdisplay/GrandezzaSchermo.hpp"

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
