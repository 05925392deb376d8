#include "foundation/PreferencesStore.hpp"

#include "foundation/PrefKeys.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/defaults/TestChild.hpp"
#include "platform/log/Log.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

using namespace orvanto;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// The store chooses its suite once per process and reads the real
// environment, so every case runs in a child of its own with exactly the
// environment it needs. The child runs ORVANTO_TEST_SCRIPT: one command a
// line, fields split by tabs, one output line per reading.
const bool childDone = [] {
    const char* role = TestChild::role();
    if (!role || std::string_view(role) != "preferences") return false;
    Log::setOutput([](std::string_view) {});
    std::string out;
    for (const auto& line : split(std::getenv("ORVANTO_TEST_SCRIPT"), '\n')) {
        auto f = split(line, '\t');
        const std::string& command = f[0];
        if (command == "integer")
            out += std::to_string(PreferencesStore::integer(f[1], f[2], std::stoll(f[3])));
        else if (command == "boolean")
            out += PreferencesStore::boolean(f[1], f[2], f[3] == "true") ? "true" : "false";
        else if (command == "string")
            out += PreferencesStore::string(f[1], f[2], f[3]);
        else if (command == "setString")
            PreferencesStore::setString(f[1], f[2]);
        else if (command == "setBool")
            PreferencesStore::setBool(f[1] == "true", f[2]);
        else if (command == "remove")
            PreferencesStore::remove(f[1]);
        else if (command == "setenv")
            ::setenv(f[1].c_str(), f[2].c_str(), 1);
        else if (command == "suite")
            out += PreferencesStore::suiteName() + "\t" + PreferencesStore::defaults().name();
        else
            ::_exit(2);
        if (command == "integer" || command == "boolean" || command == "string" || command == "suite") out += '\n';
    }
    bool written = ::write(STDOUT_FILENO, out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(written ? 0 : 3);
}();

constexpr std::string_view sharedSuite = "local.orvanto.shared";

class PreferencesStoreChild : public ::testing::Test {
protected:
    // The readings of the script, run in a child with the given variables.
    std::vector<std::string> run(const std::vector<std::string>& script, std::vector<std::string> environment = {}) {
        std::string joined;
        for (const auto& line : script) joined += (joined.empty() ? "" : "\n") + line;
        environment.push_back("ORVANTO_TEST_CHILD=preferences");
        environment.push_back("ORVANTO_TEST_SCRIPT=" + joined);
        environment.push_back("HOME=" + (root / "home").string());
        if (!std::any_of(environment.begin(), environment.end(),
                         [](const std::string& v) { return v.starts_with("XDG_CONFIG_HOME="); }))
            environment.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
        auto result = TestChild(environment).finish();
        EXPECT_EQ(result.status, 0) << joined;
        auto lines = split(result.output, '\n');
        lines.pop_back(); // after the last line's end
        return lines;
    }

    std::shared_ptr<Defaults> stored(std::string_view suite = sharedSuite) { return Defaults::suite(suite, folder); }

    TemporaryFolder temporary;
    fs::path root = temporary.path();
    fs::path folder = root / "config" / "orvanto";
};

std::string line(std::initializer_list<std::string_view> fields) {
    std::string joined;
    for (auto field : fields) joined += (joined.empty() ? "" : "\t") + std::string(field);
    return joined;
}

struct ReadingCase {
    std::string_view reader;                // "integer", "boolean" or "string"
    std::optional<std::string_view> env;    // nullopt: the variable is unset
    std::optional<DefaultsValue> stored;    // nullopt: the key was never written
    std::string_view defaultValue;
    std::string_view expected;
};

TEST_F(PreferencesStoreChild, EnvironmentThenStoredValueThenDefault) {
    const DefaultsValue sixty = 60;
    const std::vector<ReadingCase> cases = {
        // Integers: a variable counts only when it is a whole decimal number.
        {"integer", "42", sixty, "30", "42"},
        {"integer", "+42", sixty, "30", "42"},
        {"integer", "-7", sixty, "30", "-7"},
        {"integer", "-9223372036854775808", sixty, "30", "-9223372036854775808"},
        {"integer", "", sixty, "30", "60"},
        {"integer", "", std::nullopt, "30", "30"},
        {"integer", " 42", sixty, "30", "60"},
        {"integer", " 42", std::nullopt, "30", "30"},
        {"integer", "42x", sixty, "30", "60"},
        {"integer", "4.2", sixty, "30", "60"},
        {"integer", "9223372036854775808", sixty, "30", "60"},
        {"integer", "9223372036854775808", std::nullopt, "30", "30"},
        {"integer", std::nullopt, sixty, "30", "60"},
        {"integer", std::nullopt, DefaultsValue(0), "30", "0"},
        {"integer", std::nullopt, DefaultsValue("abc"), "30", "0"},
        {"integer", std::nullopt, DefaultsValue(" 75 "), "30", "75"},
        {"integer", std::nullopt, DefaultsValue(true), "30", "1"},
        {"integer", std::nullopt, DefaultsValue(2.9), "30", "2"},
        {"integer", std::nullopt, std::nullopt, "30", "30"},
        // Booleans: a variable that is set decides, even when empty.
        {"boolean", "1", DefaultsValue(false), "false", "true"},
        {"boolean", "true", DefaultsValue(false), "false", "true"},
        {"boolean", "TRUE", DefaultsValue(false), "false", "true"},
        {"boolean", "True", DefaultsValue(false), "false", "true"},
        {"boolean", "yes", DefaultsValue(true), "true", "false"},
        {"boolean", "0", DefaultsValue(true), "true", "false"},
        {"boolean", "false", DefaultsValue(true), "true", "false"},
        {"boolean", "2", DefaultsValue(true), "true", "false"},
        {"boolean", " 1", DefaultsValue(true), "true", "false"},
        {"boolean", "", DefaultsValue(true), "true", "false"},
        {"boolean", "", std::nullopt, "true", "false"},
        {"boolean", std::nullopt, DefaultsValue(false), "true", "false"},
        {"boolean", std::nullopt, DefaultsValue(0), "true", "false"},
        {"boolean", std::nullopt, DefaultsValue("YES"), "false", "true"},
        {"boolean", std::nullopt, DefaultsValue("abc"), "true", "false"},
        {"boolean", std::nullopt, std::nullopt, "true", "true"},
        {"boolean", std::nullopt, std::nullopt, "false", "false"},
        // Strings: an empty variable or an empty stored text is passed over.
        {"string", "10.0.0.2", DefaultsValue("192.168.1.2"), "0.0.0.0", "10.0.0.2"},
        {"string", "", DefaultsValue("192.168.1.2"), "0.0.0.0", "192.168.1.2"},
        {"string", "", std::nullopt, "0.0.0.0", "0.0.0.0"},
        {"string", " ", DefaultsValue("192.168.1.2"), "0.0.0.0", " "},
        {"string", std::nullopt, DefaultsValue(""), "0.0.0.0", "0.0.0.0"},
        {"string", std::nullopt, DefaultsValue(42), "0.0.0.0", "42"},
        {"string", std::nullopt, DefaultsValue(DefaultsList{}), "0.0.0.0", "0.0.0.0"},
        {"string", std::nullopt, std::nullopt, "0.0.0.0", "0.0.0.0"},
    };
    const std::string variable = "ORVANTO_SETTING_UNDER_TEST";
    const std::string key = "sender.setting";
    for (const auto& c : cases) {
        if (c.stored)
            stored()->set(key, *c.stored);
        else
            stored()->remove(key);
        std::vector<std::string> environment;
        if (c.env) environment.push_back(variable + "=" + std::string(*c.env));
        auto readings = run({line({c.reader, variable, key, c.defaultValue})}, environment);
        EXPECT_EQ(readings, std::vector<std::string>{std::string(c.expected)})
            << c.reader << " with " << variable << (c.env ? "=\"" + std::string(*c.env) + "\"" : " unset");
    }
}

TEST_F(PreferencesStoreChild, SettersStoreBehindTheEnvironment) {
    auto readings = run(
        {
            line({"setBool", "true", PrefKeys::windowed}),
            line({"setString", "10.1.1.1", PrefKeys::destIP}),
            line({"boolean", "ORVANTO_WINDOWED", PrefKeys::windowed, "false"}),
            line({"string", "ORVANTO_DEST_IP", PrefKeys::destIP, ""}),
            line({"remove", PrefKeys::destIP}),
            line({"string", "ORVANTO_DEST_IP", PrefKeys::destIP, "none"}),
        },
        {"ORVANTO_WINDOWED=0"});
    // The variable hides what was written, and the write still reached the file.
    EXPECT_EQ(readings, (std::vector<std::string>{"false", "10.1.1.1", "none"}));
    auto suite = stored();
    EXPECT_EQ(suite->object(PrefKeys::windowed), std::optional<DefaultsValue>(true));
    EXPECT_EQ(suite->object(PrefKeys::destIP), std::nullopt);
}

TEST_F(PreferencesStoreChild, SuiteChosenByTheTestVariable) {
    stored()->set(PrefKeys::fps, 24);
    stored("prova.a")->set(PrefKeys::fps, 50);
    const std::string read = line({"integer", "ORVANTO_FPS", PrefKeys::fps, "30"});

    EXPECT_EQ(run({read, "suite"}), (std::vector<std::string>{"24", "local.orvanto.shared\tlocal.orvanto.shared"}));
    EXPECT_EQ(run({read, "suite"}, {"ORVANTO_PREFERENZE_PROVA=prova.a"}),
              (std::vector<std::string>{"50", "prova.a\tprova.a"}));
    // Present but empty still names a suite: the empty one, not the shared one.
    EXPECT_EQ(run({read, "suite"}, {"ORVANTO_PREFERENZE_PROVA="}), (std::vector<std::string>{"30", "\t"}));
}

TEST_F(PreferencesStoreChild, SuiteNamesStayInsideTheSettingsFolder) {
    for (std::string_view name : {"../escape", "", "../../../tmp/x", "/etc/orvanto"}) {
        run({line({"setString", "v", "k"})}, {"ORVANTO_PREFERENZE_PROVA=" + std::string(name)});
        EXPECT_EQ(stored(name)->string("k"), "v") << name;
        EXPECT_TRUE(fs::exists(folder / Defaults::fileNameForSuite(name))) << name;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_TRUE(entry.path() == root / "config" || entry.path() == folder || entry.path().parent_path() == folder)
            << entry.path();
}

TEST_F(PreferencesStoreChild, SuiteNameIsKeptAfterTheFirstAccess) {
    auto readings = run(
        {
            line({"setString", "first", "k1"}),
            line({"setenv", "ORVANTO_PREFERENZE_PROVA", "second.suite"}),
            line({"setString", "second", "k2"}),
            "suite",
        },
        {"ORVANTO_PREFERENZE_PROVA=first.suite"});
    EXPECT_EQ(readings, std::vector<std::string>{"first.suite\tfirst.suite"});
    EXPECT_EQ(stored("first.suite")->string("k1"), "first");
    EXPECT_EQ(stored("first.suite")->string("k2"), "second");
    EXPECT_FALSE(fs::exists(folder / Defaults::fileNameForSuite("second.suite")));
}

TEST_F(PreferencesStoreChild, FolderThatCannotBeMadeFallsBackToTheStandardSuite) {
    fs::create_directories(root);
    std::ofstream(root / "file") << "not a folder";
    auto readings = run(
        {
            line({"setString", "kept in memory", "k"}),
            line({"string", "ORVANTO_UNSET", "k", "default"}),
            "suite",
        },
        {"XDG_CONFIG_HOME=" + (root / "file").string()});
    EXPECT_EQ(readings, (std::vector<std::string>{"kept in memory", "local.orvanto.shared\tcom.norvel.orvanto"}));
}

} // namespace
