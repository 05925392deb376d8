#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvanto {

struct DefaultsValue;
using DefaultsList = std::vector<DefaultsValue>;
using DefaultsDictionary = std::map<std::string, DefaultsValue, std::less<>>;

// One typed value of a suite: text, integer, real, boolean, list or dictionary.
struct DefaultsValue : std::variant<std::string, std::int64_t, double, bool, DefaultsList, DefaultsDictionary> {
    using variant::variant;
    DefaultsValue(const char* text) : variant(std::string(text)) {}
    DefaultsValue(int number) : variant(std::int64_t{number}) {}
};

// A named suite of settings, kept as one JSON file in the settings folder.
// Reads are served from memory; a watch of the folder picks up what another
// process writes. Writes are atomic and serialised across processes by a
// file lock, and re-read the file under that lock, so two processes writing
// different keys of one suite lose neither. Safe from any thread.
class Defaults {
public:
    // The application's own domain (language choice, feature switches, ...).
    static constexpr std::string_view standardSuiteName = "com.norvel.orvanto";

    // The suite of that name in the settings folder; one shared object per name.
    // Opening a suite creates the folder (0700); where that fails the suite
    // still answers, from memory only (see persistent()).
    static std::shared_ptr<Defaults> suite(std::string_view name);
    // The same in another folder (tests).
    static std::shared_ptr<Defaults> suite(std::string_view name, const std::filesystem::path& folder);
    static Defaults& standard();

    // $XDG_CONFIG_HOME/orvanto, or ~/.config/orvanto.
    static std::filesystem::path settingsFolder();
    // The suite's file name: the name percent-encoded (so no name is hidden
    // or climbs out of the folder), then ".json". The empty name is
    // "%.json": a lone '%' that no other name encodes to.
    static std::string fileNameForSuite(std::string_view name);
    // One suite file's values as they stand, for a process that only looks:
    // nothing is created, locked, watched or written. A missing, malformed
    // or unreadable file holds no values.
    static DefaultsDictionary readFile(const std::filesystem::path& file);
    // Every byte outside ASCII letters, digits, '_' and '-' as "%" and two
    // upper-case hex digits ("%2E" for '.'): distinct texts stay distinct,
    // and none can form a separator of a file name or a dotted key.
    static std::string percentEncoded(std::string_view text);

    // The whole text as a decimal integer: an optional '+' or '-', then only
    // the digits 0 to 9, within the signed 64-bit range.
    static std::optional<std::int64_t> decimalInteger(std::string_view text);

    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    const std::string& name() const;
    std::filesystem::path path() const;
    // False when the settings folder could not be created: the suite then
    // keeps its values in memory for this process only.
    bool persistent() const;

    // What the suite's file held when the suite was opened. An empty,
    // malformed or unreadable file was read as no settings at all.
    enum class FoundFile { missing, settings, empty, malformed, unreadable };
    FoundFile foundAtOpen() const;
    // Moves the suite's file aside, as a write does with a malformed one,
    // when it now holds no settings (empty or malformed): answers the copy's
    // path, or none when there was nothing to keep or it could not be moved.
    std::optional<std::filesystem::path> keepAsideUnlessSettings();

    std::optional<DefaultsValue> object(std::string_view key) const;
    // The user-defaults readings of a stored value:
    std::optional<std::string> string(std::string_view key) const;  // text, or a number written as text
    std::int64_t integer(std::string_view key) const;               // numbers as they are, numeric text parsed, else 0
    double real(std::string_view key) const;                        // the same for reals
    bool boolean(std::string_view key) const;                       // non-zero numbers; "YES"/"true"/"1"... text; else false
    std::optional<std::vector<std::string>> stringList(std::string_view key) const; // only a list of texts

    // The same readings of a value already in hand (one lookup, then convert).
    static std::int64_t integerOf(const DefaultsValue& value);
    static bool booleanOf(const DefaultsValue& value);

    void set(std::string_view key, DefaultsValue value);
    void remove(std::string_view key);

    // Keeps one change observer registered. Dropping it unregisters the
    // observer and waits for a call of it in progress on another thread.
    class Observation {
    public:
        struct Entry;
        Observation() = default;
        explicit Observation(std::shared_ptr<Entry> entry);
        Observation(Observation&& other) noexcept = default;
        Observation& operator=(Observation&& other) noexcept;
        ~Observation();

    private:
        void end();
        std::shared_ptr<Entry> entry_;
    };
    // `changed` runs after every set() and remove() of this suite, on the
    // writer's thread, and when another process's write changes its values,
    // on the settings watch's thread: move work elsewhere from there.
    [[nodiscard]] Observation observe(std::function<void()> changed);

    struct Impl;

private:
    explicit Defaults(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace orvanto
