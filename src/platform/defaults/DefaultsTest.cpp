#include "platform/defaults/Defaults.hpp"

#include "platform/defaults/TestChild.hpp"
#include "platform/log/Log.hpp"

#include "support/CapturedLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>
#include <thread>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// While set, this program's exclusive rename fails with EINVAL, as on file
// systems without one (FUSE, NFS, older overlays).
static std::atomic<bool> withoutExclusiveRename{false};

// Defined here, it stands in for the C library's.
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept {
    if ((flags & RENAME_NOREPLACE) && withoutExclusiveRename) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

using namespace orvanto;
namespace fs = std::filesystem;

namespace {

// Child role "write-keys": writes <prefix>.<i> = 1000 + i for i below the
// count into one suite, one write at a time, then leaves.
const bool childDone = [] {
    const char* role = TestChild::role();
    if (!role || std::string_view(role) != "write-keys") return false;
    Log::setOutput([](std::string_view) {});
    auto suite = Defaults::suite(std::getenv("ORVANTO_TEST_SUITE"), std::getenv("ORVANTO_TEST_FOLDER"));
    std::string prefix = std::getenv("ORVANTO_TEST_PREFIX");
    int count = std::atoi(std::getenv("ORVANTO_TEST_COUNT"));
    for (int i = 0; i < count; ++i) suite->set(prefix + "." + std::to_string(i), 1000 + i);
    ::_exit(0);
}();

std::vector<std::string> writerEnvironment(const fs::path& folder, std::string_view suite, std::string_view prefix,
                                           int count) {
    return {"ORVANTO_TEST_CHILD=write-keys", "ORVANTO_TEST_FOLDER=" + folder.string(),
            "ORVANTO_TEST_SUITE=" + std::string(suite), "ORVANTO_TEST_PREFIX=" + std::string(prefix),
            "ORVANTO_TEST_COUNT=" + std::to_string(count)};
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Polls for a second: the promise made for changes of other processes.
template <typename Condition>
bool withinASecond(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class DefaultsFiles : public ::testing::Test {
protected:
    std::vector<std::string> folderListing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TemporaryFolder temporary;
    fs::path root = temporary.path();
    fs::path folder = root / "orvanto";
};

TEST(DefaultsNames, SuiteFileNames) {
    struct Case {
        std::string_view name;
        std::string_view file;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"com.norvel.orvanto", "com%2Enorvel%2Eorvanto.json"},
             {"local.orvanto.shared", "local%2Eorvanto%2Eshared.json"},
             {"../x", "%2E%2E%2Fx.json"},
             {"..", "%2E%2E.json"},
             {".hidden", "%2Ehidden.json"},
             {"", "%.json"},
             {"%", "%25.json"},
             {"/etc/passwd", "%2Fetc%2Fpasswd.json"},
             {"Plain_name-1", "Plain_name-1.json"},
             {"a b\xC3\xA9", "a%20b%C3%A9.json"},
             {std::string_view("nul\0byte", 8), "nul%00byte.json"},
         })
        EXPECT_EQ(Defaults::fileNameForSuite(c.name), c.file) << c.name;
    // Alone, the empty text stays empty: a caller that appends it to a prefix
    // still gets a key of its own.
    EXPECT_EQ(Defaults::percentEncoded(""), "");
    EXPECT_EQ(Defaults::percentEncoded("a.b%2E"), "a%2Eb%252E");
}

TEST(DefaultsNames, DecimalIntegerTakesOnlyWholeDecimalNumbers) {
    constexpr auto none = std::nullopt;
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"42", 42},
             {"+42", 42},
             {"-7", -7},
             {"007", 7},
             {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
             {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
             {"9223372036854775808", none},
             {"-9223372036854775809", none},
             {"", none},
             {"+", none},
             {"-", none},
             {" 42", none},
             {"42 ", none},
             {"42x", none},
             {"4.2", none},
             {"+-4", none},
             {"-+4", none},
             {"0x10", none},
         })
        EXPECT_EQ(Defaults::decimalInteger(c.text), c.value) << c.text;
}

TEST(DefaultsNames, SettingsFolderFollowsXdgConfigHome) {
    struct Case {
        const char* xdg; // nullptr: unset
        fs::path folder;
    };
    setenv("HOME", "/home/tester", 1);
    for (const auto& c : std::initializer_list<Case>{
             {"/x/config", "/x/config/orvanto"},
             {nullptr, "/home/tester/.config/orvanto"},
             {"", "/home/tester/.config/orvanto"},
             {"relative/config", "/home/tester/.config/orvanto"},
         }) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(Defaults::settingsFolder(), c.folder) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(DefaultsFiles, FolderIsCreatedPrivateAndSuitesStayInside) {
    folder = root / "config" / "orvanto";
    for (std::string_view name : {"../escape", "", "..", "/etc/x"}) Defaults::suite(name, folder)->set("k", 1);

    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((root / "config").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Nothing but the settings folder appeared anywhere else under the root.
    std::vector<fs::path> outside;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path() != root / "config" && entry.path() != folder && entry.path().parent_path() != folder)
            outside.push_back(entry.path());
    EXPECT_TRUE(outside.empty()) << outside.front();
    auto files = folderListing();
    for (const char* file : {"%2E%2E%2Fescape.json", "%.json", "%2E%2E.json", "%2Fetc%2Fx.json"})
        EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;
}

TEST_F(DefaultsFiles, ReadingsConvertAsUserDefaultsDo) {
    struct Case {
        DefaultsValue stored;
        std::int64_t integer;
        bool boolean;
        std::optional<std::string> string;
    };
    const std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
    std::vector<Case> cases = {
        {std::int64_t{42}, 42, true, "42"},
        {std::int64_t{0}, 0, false, "0"},
        {std::int64_t{-3}, -3, true, "-3"},
        {4.9, 4, true, "4.9"},
        {-4.9, -4, true, "-4.9"},
        {0.25, 0, true, "0.25"},
        {1e300, maximum, true, "1e+300"},
        {true, 1, true, "1"},
        {false, 0, false, "0"},
        {"abc", 0, false, "abc"},
        {" 42\n", 42, true, " 42\n"},
        {"+42", 42, true, "+42"},
        {"42x", 0, false, "42x"},
        {"4.2", 0, false, "4.2"},
        {"9223372036854775808", 0, false, "9223372036854775808"},
        {"0", 0, false, "0"},
        {"-1", -1, true, "-1"},
        {"YES", 0, true, "YES"},
        {"yes", 0, true, "yes"},
        {"True", 0, true, "True"},
        {" true ", 0, true, " true "},
        {"no", 0, false, "no"},
        {"", 0, false, ""},
        {DefaultsList{DefaultsValue("1")}, 0, false, std::nullopt},
        {DefaultsDictionary{{"a", DefaultsValue(1)}}, 0, false, std::nullopt},
    };
    {
        auto suite = Defaults::suite("readings", folder);
        for (size_t i = 0; i < cases.size(); ++i) suite->set("k" + std::to_string(i), cases[i].stored);
    }
    // A fresh object reads the file, so the readings are of what was stored.
    auto suite = Defaults::suite("readings", folder);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string key = "k" + std::to_string(i);
        EXPECT_EQ(suite->integer(key), cases[i].integer) << key;
        EXPECT_EQ(suite->boolean(key), cases[i].boolean) << key;
        EXPECT_EQ(suite->string(key), cases[i].string) << key;
    }
    EXPECT_EQ(suite->object("never.written"), std::nullopt);
    EXPECT_EQ(suite->integer("never.written"), 0);
    EXPECT_FALSE(suite->boolean("never.written"));
    EXPECT_EQ(suite->string("never.written"), std::nullopt);
}

TEST_F(DefaultsFiles, RealsAndStringLists) {
    auto suite = Defaults::suite("lists", folder);
    suite->set("real", 2.5);
    suite->set("integer", 7);
    suite->set("text", " -0.125 ");
    suite->set("bad", "1,5");
    suite->set("texts", DefaultsList{DefaultsValue("it"), DefaultsValue("en")});
    suite->set("mixed", DefaultsList{DefaultsValue("it"), DefaultsValue(1)});
    suite->set("empty", DefaultsList{});

    EXPECT_EQ(suite->real("real"), 2.5);
    EXPECT_EQ(suite->real("integer"), 7.0);
    EXPECT_EQ(suite->real("text"), -0.125);
    EXPECT_EQ(suite->real("bad"), 0.0);
    EXPECT_EQ(suite->stringList("texts"), (std::vector<std::string>{"it", "en"}));
    EXPECT_EQ(suite->stringList("mixed"), std::nullopt);
    EXPECT_EQ(suite->stringList("empty"), std::vector<std::string>{});
    EXPECT_EQ(suite->stringList("real"), std::nullopt);
}

TEST_F(DefaultsFiles, EveryValueKindSurvivesTheFile) {
    DefaultsDictionary nested{{"list", DefaultsValue(DefaultsList{DefaultsValue(1), DefaultsValue(2.0)})},
                              {"flag", DefaultsValue(false)},
                              {"inner", DefaultsValue(DefaultsDictionary{{"x", DefaultsValue("y")}})}};
    std::vector<std::pair<std::string, DefaultsValue>> values = {
        {"text", "quote \" backslash \\ newline \n unicode \xC3\xA8\xE2\x82\xAC"},
        {"empty", ""},
        {"integer.max", std::numeric_limits<std::int64_t>::max()},
        {"integer.min", std::numeric_limits<std::int64_t>::min()},
        {"real", 0.1},
        {"real.whole", 3.0},
        {"real.tiny", 5e-324},
        {"true", true},
        {"false", false},
        {"list", DefaultsList{DefaultsValue("a"), DefaultsValue(true), DefaultsValue(DefaultsList{})}},
        {"dictionary", nested},
        {"key with spaces and \xC3\xA8", 1},
    };
    {
        auto suite = Defaults::suite("round.trip", folder);
        for (const auto& [key, value] : values) suite->set(key, value);
    }
    auto suite = Defaults::suite("round.trip", folder);
    for (const auto& [key, value] : values) {
        auto stored = suite->object(key);
        ASSERT_TRUE(stored.has_value()) << key;
        EXPECT_EQ(stored->index(), value.index()) << key; // 3.0 stays a real, not an integer
        EXPECT_TRUE(*stored == value) << key;
    }
    suite->remove("text");
    suite->remove("never.written");
    auto reopened = contents(suite->path());
    EXPECT_EQ(reopened.find("backslash"), std::string::npos);
    EXPECT_NE(reopened.find("integer.max"), std::string::npos);
}

TEST_F(DefaultsFiles, TextThatIsNotUtf8IsStoredNotLost) {
    auto suite = Defaults::suite("bytes", folder);
    suite->set("before", 1);
    suite->set("name", "caf\xE9"); // Latin-1, cannot go into JSON as it stands
    suite.reset();
    suite = Defaults::suite("bytes", folder);
    EXPECT_EQ(suite->integer("before"), 1);
    EXPECT_EQ(suite->string("name"), "caf\xEF\xBF\xBD");
}

TEST_F(DefaultsFiles, MalformedFileReadsEmptyAndIsKeptAsideAtTheNextWrite) {
    for (std::string_view bytes : {std::string_view("{\"sender.fps\": 60,"), std::string_view("[1, 2]"),
                                   std::string_view("\"text\"")}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::path file = folder / Defaults::fileNameForSuite("broken");
        writeFile(file, bytes);

        CapturedLog log;
        auto suite = Defaults::suite("broken", folder);
        EXPECT_EQ(suite->object("sender.fps"), std::nullopt);
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << bytes;
        EXPECT_NE(lines[0].find("[Defaults]"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];

        suite->set("sender.gop", 15);
        EXPECT_EQ(suite->integer("sender.gop"), 15);
        std::vector<std::string> aside;
        for (const auto& name : folderListing())
            if (name.starts_with(file.filename().string() + ".malformed-")) aside.push_back(name);
        ASSERT_EQ(aside.size(), 1u) << bytes;
        EXPECT_EQ(contents(folder / aside[0]), bytes);

        suite.reset();
        suite = Defaults::suite("broken", folder);
        EXPECT_EQ(suite->integer("sender.gop"), 15);
        EXPECT_EQ(suite->object("sender.fps"), std::nullopt);
    }
}

TEST_F(DefaultsFiles, EmptyFileIsAnEmptySuite) {
    fs::create_directories(folder);
    writeFile(folder / Defaults::fileNameForSuite("empty"), " \n");
    CapturedLog log;
    auto suite = Defaults::suite("empty", folder);
    suite->set("k", 1);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(folderListing(), (std::vector<std::string>{"empty.json", "empty.json.lock"}));
}

// What a suite found at its opening is told, and a file that holds no
// settings can be kept aside at once, its bytes as they were.
TEST_F(DefaultsFiles, AFileWithoutSettingsIsToldAtOpeningAndCanBeKeptAsideAtOnce) {
    using Found = Defaults::FoundFile;
    struct Case {
        const char* name;
        std::optional<std::string> bytes;
        Found found;
        bool kept;
    };
    const Case cases[] = {
        {"missing", std::nullopt, Found::missing, false},
        {"settings", "{\"lockdown.attivo\": false}", Found::settings, false},
        {"empty", "", Found::empty, true},
        {"truncated", "{\"lockdown.attivo\": fal", Found::malformed, true},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0", 10), Found::malformed, true},
    };
    for (const auto& [c, exclusive] : {std::pair{cases[0], true}, std::pair{cases[1], true},
                                       std::pair{cases[2], true}, std::pair{cases[3], true},
                                       std::pair{cases[4], true}, std::pair{cases[3], false}}) {
        SCOPED_TRACE(std::string(c.name) + (exclusive ? "" : ", no exclusive rename (EINVAL)"));
        withoutExclusiveRename = !exclusive;
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path file = folder / Defaults::fileNameForSuite("shared");
        if (c.bytes) writeFile(file, *c.bytes);
        auto suite = Defaults::suite("shared", folder);
        EXPECT_EQ(suite->foundAtOpen(), c.found);

        const auto copy = suite->keepAsideUnlessSettings();
        ASSERT_EQ(copy.has_value(), c.kept);
        if (c.kept) {
            EXPECT_EQ(copy->parent_path(), folder);
            EXPECT_TRUE(copy->filename().string().starts_with(file.filename().string() + ".malformed-")) << *copy;
            EXPECT_EQ(contents(*copy), *c.bytes);
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(suite->keepAsideUnlessSettings(), std::nullopt) << "kept twice";
        } else {
            EXPECT_EQ(fs::exists(file), c.bytes.has_value());
        }
        suite->set("lockdown.attivo", true);
        EXPECT_TRUE(suite->boolean("lockdown.attivo"));
    }
    withoutExclusiveRename = false;
}

TEST_F(DefaultsFiles, TwoProcessesWritingOneSuiteLoseNothing) {
    constexpr int count = 150;
    auto watching = Defaults::suite("shared", folder);
    TestChild first(writerEnvironment(folder, "shared", "first", count));
    TestChild second(writerEnvironment(folder, "shared", "second", count));
    ASSERT_EQ(first.finish().status, 0);
    ASSERT_EQ(second.finish().status, 0);

    auto everyKey = [](const Defaults& suite) {
        for (int i = 0; i < count; ++i)
            for (const char* prefix : {"first.", "second."})
                if (suite.integer(prefix + std::to_string(i)) != 1000 + i) return false;
        return true;
    };
    // The running suite follows the file, and a fresh read of the file agrees.
    EXPECT_TRUE(withinASecond([&] { return everyKey(*watching); }));
    watching.reset();
    EXPECT_TRUE(everyKey(*Defaults::suite("shared", folder)));
}

TEST_F(DefaultsFiles, ValueWrittenByAnotherProcessIsSeenWithinASecond) {
    auto suite = Defaults::suite("watched", folder);
    suite->set("own", 1);
    ASSERT_EQ(suite->object("other.0"), std::nullopt);

    TestChild writer(writerEnvironment(folder, "watched", "other", 1));
    ASSERT_EQ(writer.finish().status, 0);
    EXPECT_TRUE(withinASecond([&] { return suite->integer("other.0") == 1000; }));
    EXPECT_EQ(suite->integer("own"), 1);
}

TEST_F(DefaultsFiles, PlainWritesAndDeletionsAreSeen) {
    auto suite = Defaults::suite("edited", folder);
    suite->set("kept", 1);
    // A hand edit: the file truncated and written in place, not renamed.
    writeFile(suite->path(), R"({"edited": "by hand"})");
    EXPECT_TRUE(withinASecond([&] { return suite->string("edited") == "by hand"; }));
    EXPECT_EQ(suite->object("kept"), std::nullopt);

    fs::remove(suite->path());
    EXPECT_TRUE(withinASecond([&] { return !suite->object("edited"); }));

    // The folder itself deleted and made again by the next write.
    fs::remove_all(folder);
    suite->set("again", 2);
    writeFile(suite->path(), R"({"again": 3})");
    EXPECT_TRUE(withinASecond([&] { return suite->integer("again") == 3; }));
}

TEST_F(DefaultsFiles, ThreadsWritingAndReadingOneSuite) {
    auto suite = Defaults::suite("threads", folder);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&suite, t] {
            for (int i = 0; i < 25; ++i) {
                std::string key = "t" + std::to_string(t) + "." + std::to_string(i);
                suite->set(key, i);
                EXPECT_EQ(suite->integer(key), i);
            }
        });
    for (auto& thread : threads) thread.join();
    suite.reset();
    suite = Defaults::suite("threads", folder);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i) EXPECT_EQ(suite->integer("t" + std::to_string(t) + "." + std::to_string(i)), i);
}

TEST_F(DefaultsFiles, FolderThatCannotBeMadeKeepsValuesInMemory) {
    fs::create_directories(root);
    writeFile(root / "file", "not a folder");
    CapturedLog log;
    auto suite = Defaults::suite("nowhere", root / "file" / "orvanto");
    EXPECT_FALSE(suite->persistent());
    EXPECT_EQ(log.lines().size(), 1u);
    suite->set("k", 5);
    EXPECT_EQ(suite->integer("k"), 5);
    suite->remove("k");
    EXPECT_EQ(suite->object("k"), std::nullopt);
}

TEST_F(DefaultsFiles, OneObjectPerSuite) {
    auto suite = Defaults::suite("one", folder);
    EXPECT_EQ(Defaults::suite("one", folder / ""), suite);
    EXPECT_NE(Defaults::suite("two", folder), suite);
}

TEST_F(DefaultsFiles, ObserversHearSetAndRemoveUntilTheyStop) {
    auto suite = Defaults::suite("observed", folder);
    std::vector<std::optional<std::int64_t>> heard;
    auto observation = suite->observe([&] {
        auto value = suite->object("k");
        heard.push_back(value ? std::optional(Defaults::integerOf(*value)) : std::nullopt);
    });
    suite->set("k", 1);
    suite->set("k", 1); // every write is told, like user defaults
    suite->remove("k");
    EXPECT_EQ(heard, (std::vector<std::optional<std::int64_t>>{1, 1, std::nullopt}));

    observation = Defaults::Observation();
    suite->set("k", 2);
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(DefaultsFiles, ObserverMayWriteTheSuiteAndEndItselfFromItsCall) {
    auto suite = Defaults::suite("reentrant", folder);
    int calls = 0;
    Defaults::Observation observation;
    observation = suite->observe([&] {
        ++calls;
        if (suite->integer("step") == 1) suite->set("step", 2); // told again, from inside
        else observation = Defaults::Observation();
    });
    suite->set("step", 1);
    EXPECT_EQ(calls, 2);
    suite->set("step", 3);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(suite->integer("step"), 3);
}

TEST_F(DefaultsFiles, AnotherProcessWriteIsToldOnceAndTheObserverMayWriteBack) {
    auto suite = Defaults::suite("watchedObserved", folder);
    suite->set("own", 1);
    std::atomic<int> calls = 0;
    // Writing back from the watch thread must not wait on the watch itself.
    auto observation = suite->observe([&] {
        ++calls;
        if (suite->integer("other.0") == 1000 && !suite->object("answered")) suite->set("answered", true);
    });

    TestChild writer(writerEnvironment(folder, "watchedObserved", "other", 1));
    ASSERT_EQ(writer.finish().status, 0);
    ASSERT_TRUE(withinASecond([&] { return suite->boolean("answered"); }));
    // The other write and our answer; our own write coming back through the
    // watch changes nothing and is not told. A hand edit afterwards marks the end.
    writeFile(suite->path(), R"({"marker": 1})");
    ASSERT_TRUE(withinASecond([&] { return suite->integer("marker") == 1; }));
    EXPECT_EQ(calls.load(), 3);
}

TEST_F(DefaultsFiles, DescriptorsAreCloseOnExec) {
    auto suite = Defaults::suite("descriptors", folder);
    suite->set("k", 1);
    int checked = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = fs::read_symlink(entry.path(), error).string();
        if (target.find("inotify") == std::string::npos && target.find("eventfd") == std::string::npos &&
            !target.starts_with(root.string()))
            continue;
        int fd = std::stoi(entry.path().filename().string());
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
        ++checked;
    }
    EXPECT_GE(checked, 2); // the watch and its wake-up
}

} // namespace
