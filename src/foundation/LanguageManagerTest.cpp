#include "foundation/LanguageManager.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/resources/Resources.hpp"

#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

using namespace orvanto;
namespace fs = std::filesystem;

namespace orvanto {
void PrintTo(const AppLanguage& language, std::ostream* out) {
    *out << language.codice << "/" << language.cartella << "/" << language.nome;
}
} // namespace orvanto

namespace {

constexpr const char* relaunchMarkVariable = "ORVANTO_TEST_RELAUNCH_MARK";

// A copy of this test started by a relaunch only leaves its arguments in the
// mark file and ends, before any test runs.
[[maybe_unused]] const bool relaunchedCopy = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find(std::string(LanguageManager::restartArgument) + '\0') == std::string::npos) return false;
    if (const char* mark = std::getenv(relaunchMarkVariable)) {
        std::string partial = std::string(mark) + ".part";
        std::ofstream(partial, std::ios::binary) << cmdline;
        std::rename(partial.c_str(), mark);
    }
    std::_Exit(0);
}();

// The standard settings suite of this process lives in its own folder; a
// relaunched copy has ended above before making one.
[[maybe_unused]] const auto& settingsFolder = isolateSettings();

const AppLanguage& row(std::string_view codice) {
    for (const auto& language : AppLanguage::all())
        if (language.codice == codice) return language;
    throw std::logic_error("no row " + std::string(codice));
}

LanguageManager::Bundle bundleWith(std::vector<std::string> localizations, std::string development = "it") {
    return {fs::path{}, std::move(localizations), std::move(development)};
}

TEST(AppLanguage, TableShape) {
    const auto& all = AppLanguage::all();
    ASSERT_EQ(all.size(), 33u);
    EXPECT_EQ(all.front(), (AppLanguage{"ca", "ca", "Català"}));
    EXPECT_EQ(all[12], (AppLanguage{"it", "it", "Italiano"}));
    EXPECT_EQ(all.back(), (AppLanguage{"ko", "ko", "한국어"}));
    for (const auto& language : all) {
        if (language.codice == "en-GB") EXPECT_EQ(language.cartella, "en");
        else EXPECT_EQ(language.cartella, language.codice);
    }
}

struct MatchCase {
    std::vector<std::string> preferences;
    std::vector<std::string> localizations;
    std::string development;
    std::string expectedCodice;
};

TEST(LanguageManager, Match) {
    const std::vector<std::string> itEn{"en", "it"};
    const std::vector<MatchCase> cases{
        {{"en-GB"}, itEn, "it", "en-GB"},
        {{"xx"}, itEn, "it", "it"},
        {{"pt-BR", "en"}, itEn, "it", "en-GB"},
        {{"it-CH"}, itEn, "it", "it"},
        {{"en-US"}, itEn, "it", "en-GB"},
        {{"EN-gb"}, itEn, "it", "en-GB"},
        {{}, itEn, "it", "it"},
        {{"de", "en"}, itEn, "it", "en-GB"},
        // An exact tag beats one of the same language.
        {{"pt-PT"}, {"it", "pt-BR", "pt-PT"}, "it", "pt-PT"},
        // A bare language takes a regional localisation of it.
        {{"pt"}, {"it", "pt-BR"}, "it", "pt-BR"},
        // The development localisation decides, but has no row: English (UK).
        {{"xx"}, {"de", "qq"}, "qq", "en-GB"},
        // No development localisation: "en" is appended, and missing too.
        {{"fr"}, {"de"}, "", "en-GB"},
        // An empty bundle.
        {{"it"}, {}, "it", "en-GB"},
    };
    for (const auto& c : cases) {
        std::string preferences;
        for (const auto& p : c.preferences) preferences += p + " ";
        EXPECT_EQ(LanguageManager::match(c.preferences, bundleWith(c.localizations, c.development)),
                  row(c.expectedCodice))
            << "preferences: " << preferences;
    }
}

TEST(LanguageManager, AvailableFollowsTheTablesInTableOrder) {
    TemporaryFolder folder;
    for (const char* file : {"l10n/it.json", "l10n/en.json", "l10n/de.json", "l10n/xx.json", "l10n/fr.txt"})
        folder.write(file, "{}");
    fs::create_directories(folder.path() / "l10n" / "ru.json");
    auto bundle = LanguageManager::Bundle::at(folder.path());
    EXPECT_EQ(bundle.developmentLocalization, "it");
    EXPECT_EQ(LanguageManager::available(bundle),
              (std::vector<AppLanguage>{row("de"), row("en-GB"), row("it")}));
}

TEST(LanguageManager, ShippedLanguages) {
    EXPECT_EQ(LanguageManager::available(LanguageManager::Bundle::main()),
              (std::vector<AppLanguage>{row("en-GB"), row("it")}));
}

TEST(LanguageManager, TagFromLocale) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"pt_BR.UTF-8", "pt-BR"}, {"de_DE@euro", "de-DE"}, {"it_IT.UTF-8@euro", "it-IT"},
        {"zh_CN.UTF-8", "zh-Hans"}, {"zh_SG", "zh-Hans"},  {"zh_TW", "zh-Hant"},
        {"zh_HK.UTF-8", "zh-Hant"}, {"C", "en"},           {"POSIX", "en"},
        {"C.UTF-8", "en"},          {"it", "it"},          {"", ""},
    };
    for (const auto& [locale, tag] : cases) EXPECT_EQ(LanguageManager::tagFromLocale(locale), tag) << locale;
}

using Variables = std::map<std::string, std::string>;

// Sets the locale variables for one test and puts back what was there.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(const Variables& values) {
        for (const char* name : names) {
            if (const char* old = std::getenv(name)) saved_[name] = old;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;
    ~LocaleEnvironment() {
        for (const char* name : names) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    Variables saved_;
};

TEST(LanguageManager, SystemOrderFromTheEnvironment) {
    struct Case {
        Variables environment;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases{
        {{{"LANGUAGE", "pt_BR:pt"}, {"LANG", "it_IT.UTF-8"}}, {"pt-BR", "pt", "it-IT"}},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE@euro"}, {"LANG", "it_IT"}}, {"de-DE"}},
        {{{"LC_ALL", "zh_TW.UTF-8"}, {"LANG", "it_IT"}}, {"zh-Hant"}},
        {{{"LANGUAGE", "it::it_IT"}, {"LANG", "it_IT.UTF-8"}}, {"it", "it-IT"}},
        {{{"LANG", "C"}}, {"en"}},
        {{}, {"en"}},
    };
    for (const auto& c : cases) {
        LocaleEnvironment environment(c.environment);
        EXPECT_EQ(LanguageManager::systemOrder(), c.order) << ::testing::PrintToString(c.environment);
    }
}

TEST(LanguageManager, SystemLanguageMatchesTheShippedTables) {
    {
        LocaleEnvironment environment(Variables{{"LANG", "it_CH.UTF-8"}});
        EXPECT_EQ(LanguageManager::systemLanguage(), row("it"));
    }
    {
        LocaleEnvironment environment(Variables{{"LANGUAGE", "pt_BR:en_US"}, {"LANG", "pt_BR.UTF-8"}});
        EXPECT_EQ(LanguageManager::systemLanguage(), row("en-GB"));
    }
}

TEST(LanguageManager, OverrideReadsTheStoredChoice) {
    auto& defaults = Defaults::standard();
    defaults.remove(LanguageManager::choiceKey);
    EXPECT_EQ(LanguageManager::override(), std::nullopt);

    defaults.set(LanguageManager::choiceKey, "en-GB");
    EXPECT_EQ(LanguageManager::override(), std::nullopt) << "not a list";
    defaults.set(LanguageManager::choiceKey, DefaultsList{});
    EXPECT_EQ(LanguageManager::override(), std::nullopt) << "empty list";
    defaults.set(LanguageManager::choiceKey, DefaultsList{DefaultsValue(1)});
    EXPECT_EQ(LanguageManager::override(), std::nullopt) << "not texts";

    defaults.set(LanguageManager::choiceKey, DefaultsList{DefaultsValue("en-GB")});
    EXPECT_EQ(LanguageManager::override(), row("en-GB"));
    defaults.remove(LanguageManager::choiceKey);
}

TEST(LanguageManager, AChoiceUnderTheFormerKeyMovesOnce) {
    struct Case {
        const char* name;
        std::optional<DefaultsValue> former;
        std::optional<DefaultsValue> ours;
        std::optional<std::string> language;
    };
    const Case cases[] = {
        {"former alone moves", DefaultsList{DefaultsValue("en-GB")}, std::nullopt, "en-GB"},
        {"ours wins over former", DefaultsList{DefaultsValue("en-GB")}, DefaultsList{DefaultsValue("it")}, "it"},
        {"a malformed former value moves as it is", DefaultsValue("en-GB"), std::nullopt, std::nullopt},
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt},
    };
    auto& defaults = Defaults::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(LanguageManager::choiceKey);
        defaults.remove("AppleLanguages");
        if (c.former) defaults.set("AppleLanguages", *c.former);
        if (c.ours) defaults.set(LanguageManager::choiceKey, *c.ours);

        auto chosen = LanguageManager::override();
        EXPECT_EQ(chosen ? std::optional(chosen->codice) : std::nullopt, c.language);
        EXPECT_FALSE(defaults.object("AppleLanguages").has_value());
        EXPECT_EQ(defaults.object(LanguageManager::choiceKey), c.ours ? c.ours : c.former);
        // Read again, the moved choice is still the one taken.
        auto again = LanguageManager::override();
        EXPECT_EQ(again ? std::optional(again->codice) : std::nullopt, c.language);
    }
    defaults.remove(LanguageManager::choiceKey);
}

struct RecordedRelaunch {
    std::vector<std::pair<fs::path, std::vector<std::string>>> spawns;
    std::vector<std::chrono::milliseconds> ends;
    std::optional<std::string> failure;

    void install() {
        LanguageManager::setRelaunch({
            [this](const fs::path& executable, const std::vector<std::string>& arguments) {
                spawns.emplace_back(executable, arguments);
                return failure;
            },
            [this](std::chrono::milliseconds delay) { ends.push_back(delay); },
        });
    }
    ~RecordedRelaunch() { LanguageManager::setRelaunch({}); }
};

TEST(LanguageManager, ChooseStoresTheCodeAndRelaunches) {
    RecordedRelaunch relaunch;
    relaunch.install();
    LanguageManager::choose(row("pt-PT"));

    EXPECT_EQ(Defaults::standard().stringList(LanguageManager::choiceKey), (std::vector<std::string>{"pt-PT"}));
    ASSERT_EQ(relaunch.spawns.size(), 1u);
    EXPECT_EQ(relaunch.spawns[0].first, Resources::executablePath());
    EXPECT_EQ(relaunch.spawns[0].second, (std::vector<std::string>{"--dopo-cambio-lingua"}));
    EXPECT_EQ(relaunch.ends, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(300)}));

    LanguageManager::reset();
    EXPECT_FALSE(Defaults::standard().object(LanguageManager::choiceKey).has_value());
    EXPECT_EQ(relaunch.spawns.size(), 2u);
    EXPECT_EQ(relaunch.ends.size(), 2u);
}

TEST(LanguageManager, FailedRelaunchLogsAndEndsAtOnce) {
    CapturedLog log;
    RecordedRelaunch relaunch;
    relaunch.failure = "No such file or directory";
    relaunch.install();
    LanguageManager::restart();

    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(
        "] [LanguageManager] ❌ Restart app fallito: No such file or directory. Quit semplice."))
        << lines[0];
    EXPECT_EQ(relaunch.ends, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(0)}));
}

TEST(LanguageManager, RelaunchStartsARealCopyWithTheArgument) {
    TemporaryFolder folder;
    fs::path mark = folder.path() / "relaunched";
    ::setenv(relaunchMarkVariable, mark.c_str(), 1);
    std::vector<std::chrono::milliseconds> ends;
    LanguageManager::setRelaunch({{}, [&](std::chrono::milliseconds delay) { ends.push_back(delay); }});
    LanguageManager::restart();
    LanguageManager::setRelaunch({});
    ::unsetenv(relaunchMarkVariable);

    for (int i = 0; i < 500 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(mark)) << "the copy did not start";
    std::ifstream in(mark, std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(cmdline, Resources::executablePath().string() + '\0' + "--dopo-cambio-lingua" + '\0');
    EXPECT_EQ(ends, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(300)}));
}

TEST(LanguageManager, ResourcePath) {
    TemporaryFolder folder;
    for (const char* file : {"localized/Base/shot.png", "localized/en/shot.png", "localized/en/onlyEnglish.png",
                             "localized/de/shot.png", "localized/de/notes"})
        folder.write(file, "{}");
    auto bundle = LanguageManager::Bundle::at(folder.path());
    auto path = [&](const char* name, const char* type, const char* codice) {
        return LanguageManager::resourcePath(name, type, bundle, row(codice));
    };
    const fs::path localized = folder.path() / "localized";

    EXPECT_EQ(path("shot", "png", "it"), localized / "Base" / "shot.png");
    EXPECT_EQ(path("onlyEnglish", "png", "it"), std::nullopt) << "Italian looks only in Base";
    EXPECT_EQ(path("shot", "png", "de"), localized / "de" / "shot.png");
    EXPECT_EQ(path("onlyEnglish", "png", "de"), localized / "en" / "onlyEnglish.png");
    EXPECT_EQ(path("notes", "", "de"), localized / "de" / "notes");
    EXPECT_EQ(path("shot", "png", "en-GB"), localized / "en" / "shot.png");
    EXPECT_EQ(path("shot", "jpg", "de"), std::nullopt);
    EXPECT_EQ(path("missing", "png", "fr"), std::nullopt);
}

} // namespace
