#include "platform/input/PressRecord.hpp"

#include "support/CapturedLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanto {
namespace {

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long count(const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// XDG_RUNTIME_DIR as a test sets it, put back as it was afterwards.
class RuntimeFolder {
  public:
    explicit RuntimeFolder(const char* value) {
        if (const char* before = std::getenv("XDG_RUNTIME_DIR")) before_ = before;
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeFolder() {
        if (before_)
            ::setenv("XDG_RUNTIME_DIR", before_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

  private:
    std::optional<std::string> before_;
};

class PressRecordInAFolder : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "orvanto-xtest-:7";
};

// Held keys and buttons reach the file as they change; the next record made
// from it (the next run) starts from them; nothing held leaves no file.
TEST_F(PressRecordInAFolder, WhatIsHeldIsWrittenAndReadBackByTheNextRun) {
    {
        PressRecord record(file);
        record.key(50, true);
        record.key(38, true);
        record.button(1, true);
        record.key(38, false);
        record.button(4, true);
        record.button(4, false);
        record.flush();
        EXPECT_EQ(contentOf(file), "orvanto xtest 1\nkeys 50\nbuttons 1\n");
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    PressRecord next(file);
    const auto recorded = next.recorded();
    EXPECT_EQ(recorded.keys, std::vector<std::uint8_t>{50});
    EXPECT_EQ(recorded.buttons, std::vector<std::uint8_t>{1});

    next.forget({{50}, {}});
    next.button(1, false);
    next.flush();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(next.recorded().keys.empty() && next.recorded().buttons.empty());
}

// A change made just before the record goes still reaches the file.
TEST_F(PressRecordInAFolder, APendingWriteIsDoneBeforeTheRecordGoes) {
    {
        PressRecord record(file);
        record.key(64, true);
    }
    EXPECT_EQ(contentOf(file), "orvanto xtest 1\nkeys 64\nbuttons\n");
}

TEST_F(PressRecordInAFolder, AFileThatIsNoRecordIsIgnoredSaidAndReplaced) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {"garbage", "\x01\x02 not a record"},
        {"another header", "orvanto xtest 2\nkeys 50\n"},
        {"a key below 8", "orvanto xtest 1\nkeys 7\n"},
        {"a code above 255", "orvanto xtest 1\nbuttons 256\n"},
        {"a sign", "orvanto xtest 1\nkeys +50\n"},
        {"two spaces", "orvanto xtest 1\nkeys  50\n"},
        {"keys twice", "orvanto xtest 1\nkeys 50\nkeys 51\n"},
        {"an unknown line", "orvanto xtest 1\nkeys 50\nmice 1\n"},
        {"cut short", "orvanto xtest 1\nkeys 50"},
        {"empty", ""},
        {"too large", "orvanto xtest 1\nkeys" + std::string(5000, ' ') + "\n"},
    };
    for (const auto& [what, content] : cases) {
        SCOPED_TRACE(what);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << content;
        }
        CapturedLog log;
        PressRecord record(file);
        EXPECT_TRUE(record.recorded().keys.empty());
        EXPECT_TRUE(record.recorded().buttons.empty());
        EXPECT_EQ(count(log.lines(), "is no record of held keys: ignored"), 1);
        record.key(66, true);
        record.flush();
        EXPECT_EQ(contentOf(file), "orvanto xtest 1\nkeys 66\nbuttons\n");
    }
}

// The record is replaced, never written through: a link in its place does
// not lead a write elsewhere, and is not read as a record.
TEST_F(PressRecordInAFolder, ALinkInThePlaceOfTheRecordIsNeitherFollowedNorRead) {
    const auto elsewhere = folder.path() / "elsewhere";
    { std::ofstream(elsewhere) << "orvanto xtest 1\nkeys 50\nbuttons\n"; }
    std::filesystem::create_symlink(elsewhere, file);
    PressRecord record(file);
    EXPECT_TRUE(record.recorded().keys.empty());
    record.key(66, true);
    record.flush();
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(contentOf(file), "orvanto xtest 1\nkeys 66\nbuttons\n");
    EXPECT_EQ(contentOf(elsewhere), "orvanto xtest 1\nkeys 50\nbuttons\n");
}

TEST(PressRecord, RuntimeFolderIsTheUsersPrivateOneOrNone) {
    TemporaryFolder folder;
    const auto open = folder.path() / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0755);
    const auto plain = folder.path() / "plain";
    { std::ofstream(plain) << ""; }
    struct Case {
        const char* what;
        const char* value;
        bool found;
    };
    const std::string mine = folder.path().string(), others = open.string(), file = plain.string();
    for (const auto& c :
         {Case{"unset", nullptr, false}, Case{"relative", "run/user", false},
          Case{"missing", "/nonexistent/orvanto", false}, Case{"a file", file.c_str(), false},
          Case{"open to others", others.c_str(), false}, Case{"private", mine.c_str(), true}}) {
        SCOPED_TRACE(c.what);
        RuntimeFolder runtime(c.value);
        const auto found = PressRecord::runtimeFolder();
        EXPECT_EQ(found.has_value(), c.found);
        if (found) {
            EXPECT_EQ(*found, folder.path());
        }
    }
}

TEST(PressRecord, FileNameIsTheServersWithoutItsScreen) {
    EXPECT_EQ(PressRecord::fileName(":0"), "orvanto-xtest-:0");
    EXPECT_EQ(PressRecord::fileName(":0.1"), "orvanto-xtest-:0");
    EXPECT_EQ(PressRecord::fileName("host.example:10.0"), "orvanto-xtest-host.example:10");
    EXPECT_EQ(PressRecord::fileName("/tmp/.X11-unix/X3"), "orvanto-xtest-_tmp_.X11-unix_X3");
    EXPECT_EQ(PressRecord::fileName("../x"), "orvanto-xtest-.._x");
}

// One record per server in this process, whatever names it; without a
// private runtime folder, no file and a word once.
TEST(PressRecord, OneRecordPerServerInTheRuntimeFolderElseNoFile) {
    TemporaryFolder folder;
    {
        RuntimeFolder runtime(folder.path().c_str());
        const auto record = PressRecord::of(":57");
        EXPECT_EQ(PressRecord::of(":57.0"), record);
        EXPECT_NE(PressRecord::of(":58"), record);
        record->key(50, true);
        record->flush();
        EXPECT_EQ(contentOf(folder.path() / "orvanto-xtest-:57"), "orvanto xtest 1\nkeys 50\nbuttons\n");
        record->key(50, false);
    }
    CapturedLog log;
    RuntimeFolder none(nullptr);
    for (const char* display : {":59", ":60"}) {
        const auto record = PressRecord::of(display);
        record->key(50, true);
        record->flush();
        EXPECT_EQ(record->recorded().keys, std::vector<std::uint8_t>{50});
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "orvanto-xtest-:59"));
    EXPECT_LE(count(log.lines(), "No private runtime folder"), 1);
}

} // namespace
} // namespace orvanto
