#include "platform/defaults/Defaults.hpp"

#include "platform/log/Log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view logTag = "Defaults";

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string errorText(int error) {
    return std::strerror(error);
}

// Every missing folder on the way is made 0700: the settings hold addresses
// and choices that are nobody else's business.
bool makeFolder(const fs::path& folder) {
    if (folder.empty() || !folder.is_absolute()) {
        errno = ENOENT;
        return false;
    }
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::optional<double> decimalReal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::int64_t truncated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::string realText(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string{};
}

std::optional<DefaultsValue> fromJson(const Json& json) {
    switch (json.type()) {
    case Json::value_t::string:
        return DefaultsValue(json.get<std::string>());
    case Json::value_t::boolean:
        return DefaultsValue(json.get<bool>());
    case Json::value_t::number_integer:
        return DefaultsValue(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        auto number = json.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return DefaultsValue(static_cast<std::int64_t>(number));
        return DefaultsValue(static_cast<double>(number));
    }
    case Json::value_t::number_float:
        return DefaultsValue(json.get<double>());
    case Json::value_t::array: {
        DefaultsList list;
        for (const auto& element : json)
            if (auto value = fromJson(element)) list.push_back(std::move(*value));
        return DefaultsValue(std::move(list));
    }
    case Json::value_t::object: {
        DefaultsDictionary dictionary;
        for (const auto& [key, element] : json.items())
            if (auto value = fromJson(element)) dictionary.emplace(key, std::move(*value));
        return DefaultsValue(std::move(dictionary));
    }
    default: // null has no counterpart among the value kinds
        return std::nullopt;
    }
}

Json toJson(const DefaultsValue& value) {
    return std::visit(
        [](const auto& held) -> Json {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, DefaultsList>) {
                Json array = Json::array();
                for (const auto& element : held) array.push_back(toJson(element));
                return array;
            } else if constexpr (std::is_same_v<T, DefaultsDictionary>) {
                Json object = Json::object();
                for (const auto& [key, element] : held) object[key] = toJson(element);
                return object;
            } else {
                return Json(held);
            }
        },
        static_cast<const DefaultsValue::variant&>(value));
}

std::string serialised(const DefaultsDictionary& values) {
    Json object = Json::object();
    for (const auto& [key, value] : values) object[key] = toJson(value);
    // Text that is not UTF-8 cannot go into JSON as it stands; a replaced
    // byte beats a write that fails.
    return object.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
}

// What a suite file holds right now.
struct Loaded {
    enum class State { missing, valid, empty, malformed, unreadable } state = State::missing;
    DefaultsDictionary values;
    int error = 0;
};

Loaded load(const fs::path& file) {
    Loaded loaded;
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        loaded.state = errno == ENOENT ? Loaded::State::missing : Loaded::State::unreadable;
        loaded.error = errno;
        return loaded;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            loaded.state = Loaded::State::unreadable;
            loaded.error = errno;
            return loaded;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    // An empty file is an empty suite, and also what a writer that truncates
    // in place leaves for a moment: not worth a warning or keeping aside.
    if (trimmed(text).empty()) {
        loaded.state = Loaded::State::empty;
        return loaded;
    }
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        loaded.state = Loaded::State::malformed;
        return loaded;
    }
    loaded.state = Loaded::State::valid;
    for (const auto& [key, element] : json.items())
        if (auto value = fromJson(element)) loaded.values.emplace(key, std::move(*value));
    return loaded;
}

std::string compactTime() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Keeps a file that we cannot read as settings: it is the user's, maybe
// hand-edited, and the next write would otherwise replace it. Answers where
// it went.
std::optional<fs::path> moveAside(const fs::path& file) {
    std::string base = file.string() + ".malformed-" + compactTime();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        bool moved = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
        // Without an exclusive rename (EINVAL: FUSE, NFS, older overlays) a
        // hard link claims the name as exclusively, then the old name goes.
        if (!moved && errno == EINVAL && ::link(file.c_str(), target.c_str()) == 0)
            moved = ::unlink(file.c_str()) == 0 || errno == ENOENT;
        if (moved) {
            Log::line(logTag, "Moved the malformed settings file " + file.string() + " aside to " + target);
            return target;
        }
        if (errno != EEXIST) break;
    }
    Log::line(logTag, "Cannot move the malformed settings file " + file.string() + " aside: " + errorText(errno));
    return std::nullopt;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A temporary file beside the target, flushed to disk, then renamed over it:
// a reader (or a crash) sees the old file or the new one, never a part.
bool replaceFile(const fs::path& file, std::string_view content) {
    std::string temporary = file.string() + ".tmp-XXXXXX";
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) return false;
    bool written = writeAll(fd.get(), content) && ::fsync(fd.get()) == 0;
    int saved = errno;
    if (::close(fd.release()) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (written && ::rename(temporary.c_str(), file.c_str()) == 0) return true;
    if (written) saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return false;
}

} // namespace

struct Defaults::Observation::Entry {
    // Recursive: an observer may write the suite (and so be told again) or
    // end its own observation from inside its call.
    std::recursive_mutex mutex;
    std::function<void()> changed; // empty once the observation ended
};

Defaults::Observation::Observation(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}

Defaults::Observation& Defaults::Observation::operator=(Observation&& other) noexcept {
    if (this != &other) {
        end();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

Defaults::Observation::~Observation() {
    end();
}

void Defaults::Observation::end() {
    if (!entry_) return;
    std::lock_guard guard(entry_->mutex);
    entry_->changed = nullptr;
    entry_.reset();
}

namespace {

// Shared by a suite and the watch thread, so the thread can tell observers
// after letting go of its lock, whatever became of the suite meanwhile.
class Observers {
public:
    std::shared_ptr<Defaults::Observation::Entry> add(std::function<void()> changed) {
        auto entry = std::make_shared<Defaults::Observation::Entry>();
        entry->changed = std::move(changed);
        std::lock_guard guard(mutex_);
        std::erase_if(entries_, [](const auto& held) { return ended(*held); });
        entries_.push_back(entry);
        return entry;
    }

    void notify() {
        std::vector<std::shared_ptr<Defaults::Observation::Entry>> entries;
        {
            std::lock_guard guard(mutex_);
            entries = entries_;
        }
        for (const auto& entry : entries) {
            std::lock_guard guard(entry->mutex);
            // A copy: the call may end its own observation.
            if (auto changed = entry->changed) changed();
        }
    }

private:
    static bool ended(Defaults::Observation::Entry& entry) {
        std::lock_guard guard(entry.mutex);
        return !entry.changed;
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<Defaults::Observation::Entry>> entries_;
};

} // namespace

struct Defaults::Impl {
    Impl(std::string suiteName, fs::path suiteFolder)
        : name(std::move(suiteName)), folder(std::move(suiteFolder)), fileName(fileNameForSuite(name)),
          values(std::make_shared<const DefaultsDictionary>()) {}

    const std::string name;
    const fs::path folder;
    const std::string fileName;
    bool persistent = false;
    Defaults::FoundFile foundAtOpen = Defaults::FoundFile::missing;

    fs::path file() const { return folder / fileName; }

    std::shared_ptr<const DefaultsDictionary> snapshot() const {
        std::lock_guard guard(valuesMutex);
        return values;
    }

    // True when the values differ from those published before.
    bool publish(DefaultsDictionary next) {
        auto shared = std::make_shared<const DefaultsDictionary>(std::move(next));
        std::lock_guard guard(valuesMutex);
        bool changed = *values != *shared;
        values = std::move(shared);
        return changed;
    }

    // What a re-read found in the file, and whether that changed the values
    // (our own writes come back here too).
    struct Refreshed {
        Loaded::State state;
        bool changed;
    };

    // Takes up what the file holds now (another process changed it).
    Refreshed refresh() {
        if (!persistent) return {Loaded::State::missing, false};
        std::lock_guard io(ioMutex);
        Loaded loaded = load(file());
        const Loaded::State state = loaded.state;
        switch (loaded.state) {
        case Loaded::State::missing:
        case Loaded::State::empty:
            return {state, publish({})};
        case Loaded::State::valid:
            return {state, publish(std::move(loaded.values))};
        case Loaded::State::malformed:
            Log::line(logTag, "Malformed settings file " + file().string() +
                                  ": read as empty, kept aside at the next write");
            return {state, publish({})};
        case Loaded::State::unreadable:
            Log::line(logTag, "Cannot read the settings file " + file().string() + ": " + errorText(loaded.error));
            break;
        }
        return {state, false};
    }

    // Takes the file lock for a read-modify-write of the file; none (logged)
    // when it cannot be had.
    std::optional<Fd> lockFile(std::string_view why) const;

    void change(std::string_view key, std::optional<DefaultsValue> value);

    // Under the file lock: the current file, the one change, the new file.
    std::optional<DefaultsDictionary> writeChange(std::string_view key, const std::optional<DefaultsValue>& value);

    mutable std::mutex valuesMutex;
    std::shared_ptr<const DefaultsDictionary> values; // guarded by valuesMutex
    // Orders this process's reads and writes of the file, so that a refresh
    // never publishes a file older than the one a write just published.
    std::mutex ioMutex;
    const std::shared_ptr<Observers> observers = std::make_shared<Observers>();
};

namespace {

void applied(DefaultsDictionary& values, std::string_view key, const std::optional<DefaultsValue>& value) {
    if (value)
        values.insert_or_assign(std::string(key), *value);
    else if (auto found = values.find(key); found != values.end())
        values.erase(found);
}

// One inotify watch per settings folder, one thread for the process: when
// another process replaces, writes or deletes a suite file, the suites of
// that file re-read it, so reads stay plain memory lookups.
class Watcher {
public:
    static Watcher& instance() {
        static Watcher watcher;
        return watcher;
    }

    void add(Defaults::Impl* suite) {
        std::lock_guard guard(mutex_);
        auto& suites = folders_[suite->folder.string()];
        suites.push_back(suite);
        watchLocked(suite->folder.string());
    }

    void remove(Defaults::Impl* suite) {
        std::lock_guard guard(mutex_);
        auto found = folders_.find(suite->folder.string());
        if (found == folders_.end()) return;
        auto& suites = found->second;
        suites.erase(std::remove(suites.begin(), suites.end(), suite), suites.end());
        if (!suites.empty()) return;
        // Also a watch of the folder's earlier self, whose end is still queued.
        for (auto at = byWd_.begin(); at != byWd_.end();) {
            if (at->second == found->first) {
                ::inotify_rm_watch(inotify_.get(), at->first);
                at = byWd_.erase(at);
            } else {
                ++at;
            }
        }
        folders_.erase(found);
    }

    // After a write made the folder: were it deleted and made again, the old
    // watch is gone with it (its end may still be queued), so ask the kernel,
    // which answers the same watch for the same folder.
    void rewatch(const fs::path& path) {
        std::lock_guard guard(mutex_);
        if (folders_.count(path.string())) watchLocked(path.string());
    }

    ~Watcher() {
        if (!thread_.joinable()) return;
        std::uint64_t one = 1;
        while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }

private:
    Watcher()
        : inotify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (inotify_.get() < 0 || wake_.get() < 0) {
            Log::line(logTag, "Cannot watch the settings folder: " + errorText(errno) +
                                  "; changes by other processes are seen after a restart");
            return;
        }
        thread_ = std::thread([this] { run(); });
    }

    void watchLocked(const std::string& path) {
        if (inotify_.get() < 0) return;
        constexpr std::uint32_t mask =
            IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR | IN_EXCL_UNLINK;
        int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), mask);
        if (wd < 0) {
            Log::line(logTag, "Cannot watch the settings folder " + path + ": " + errorText(errno));
            return;
        }
        byWd_[wd] = path;
    }

    void run() {
        alignas(inotify_event) char buffer[65536];
        pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                Log::line(logTag, "The settings watch stopped: " + errorText(errno));
                return;
            }
            if (fds[1].revents) return;
            ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
            if (n <= 0) continue;

            std::unique_lock guard(mutex_);
            // A burst of events for one file costs one re-read.
            std::set<Defaults::Impl*> stale;
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) {
                    for (auto& [path, suites] : folders_) stale.insert(suites.begin(), suites.end());
                    continue;
                }
                auto path = byWd_.find(event->wd);
                if (path == byWd_.end()) continue;
                if (event->mask & IN_IGNORED) {
                    byWd_.erase(path);
                    continue;
                }
                auto folder = folders_.find(path->second);
                if (event->len == 0 || folder == folders_.end()) continue;
                std::string_view name(event->name);
                for (auto* suite : folder->second)
                    if (suite->fileName == name) stale.insert(suite);
            }
            // Suites leave only through remove(), which waits for this lock.
            std::vector<std::shared_ptr<Observers>> told;
            for (auto* suite : stale)
                if (suite->refresh().changed) told.push_back(suite->observers);
            guard.unlock();
            // Unlocked: an observer may write or open suites.
            for (const auto& observers : told) observers->notify();
        }
    }

    Fd inotify_;
    Fd wake_;
    std::mutex mutex_;
    std::map<std::string, std::vector<Defaults::Impl*>> folders_;
    std::map<int, std::string> byWd_;
    std::thread thread_;
};

} // namespace

void Defaults::Impl::change(std::string_view key, std::optional<DefaultsValue> value) {
    if (persistent && makeFolder(folder)) {
        Watcher::instance().rewatch(folder);
        std::lock_guard io(ioMutex);
        if (auto written = writeChange(key, value)) {
            publish(std::move(*written));
            return;
        }
    } else if (persistent) {
        Log::line(logTag, "Cannot create the settings folder " + folder.string() + ": " + errorText(errno));
    }
    // The change still holds for this process, as far as memory goes.
    DefaultsDictionary next = *snapshot();
    applied(next, key, value);
    publish(std::move(next));
}

std::optional<Fd> Defaults::Impl::lockFile(std::string_view why) const {
    std::string lockPath = file().string() + ".lock";
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) {
        Log::line(logTag, "Cannot open " + lockPath + ": " + errorText(errno) + "; " + std::string(why));
        return std::nullopt;
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        Log::line(logTag, "Cannot lock " + lockPath + ": " + errorText(errno) + "; " + std::string(why));
        return std::nullopt;
    }
    return std::optional<Fd>(std::in_place, lock.release());
}

std::optional<DefaultsDictionary> Defaults::Impl::writeChange(std::string_view key,
                                                              const std::optional<DefaultsValue>& value) {
    fs::path target = file();
    auto lock = lockFile("the change is not saved");
    if (!lock) return std::nullopt;

    Loaded current = load(target);
    if (current.state == Loaded::State::unreadable) {
        Log::line(logTag, "Cannot read the settings file " + target.string() + ": " + errorText(current.error) +
                              "; the change is not saved");
        return std::nullopt;
    }
    if (current.state == Loaded::State::malformed && !moveAside(target)) return std::nullopt;

    applied(current.values, key, value);
    if (!replaceFile(target, serialised(current.values))) {
        Log::line(logTag, "Cannot write the settings file " + target.string() + ": " + errorText(errno));
        return std::nullopt;
    }
    return std::move(current.values);
}

Defaults::Defaults(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Defaults::~Defaults() {
    if (impl_->persistent) Watcher::instance().remove(impl_.get());
}

std::shared_ptr<Defaults> Defaults::suite(std::string_view name) {
    return suite(name, settingsFolder());
}

std::shared_ptr<Defaults> Defaults::suite(std::string_view name, const fs::path& folder) {
    // Built first, so it outlives every suite held in a static.
    Watcher::instance();
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<Defaults>, std::less<>> open;

    fs::path normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
    std::string registryKey = normal.string();
    registryKey += '\0';
    registryKey += name;

    std::lock_guard guard(mutex);
    if (auto found = open.find(registryKey); found != open.end()) {
        if (auto existing = found->second.lock()) return existing;
    }
    std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });

    auto impl = std::make_unique<Impl>(std::string(name), normal);
    impl->persistent = makeFolder(normal);
    if (!impl->persistent)
        Log::line(logTag, "Cannot create the settings folder " + normal.string() + ": " + errorText(errno) +
                              "; the settings of " + impl->name + " live in memory only");
    std::shared_ptr<Defaults> created(new Defaults(std::move(impl)));
    if (created->impl_->persistent) {
        // Watch before reading, so no change falls between the two.
        Watcher::instance().add(created->impl_.get());
        switch (created->impl_->refresh().state) {
        case Loaded::State::missing: created->impl_->foundAtOpen = FoundFile::missing; break;
        case Loaded::State::valid: created->impl_->foundAtOpen = FoundFile::settings; break;
        case Loaded::State::empty: created->impl_->foundAtOpen = FoundFile::empty; break;
        case Loaded::State::malformed: created->impl_->foundAtOpen = FoundFile::malformed; break;
        case Loaded::State::unreadable: created->impl_->foundAtOpen = FoundFile::unreadable; break;
        }
    }
    open[registryKey] = created;
    return created;
}

Defaults& Defaults::standard() {
    static const std::shared_ptr<Defaults> standardSuite = suite(standardSuiteName);
    return *standardSuite;
}

fs::path Defaults::settingsFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return fs::path(config) / "orvanto";
    fs::path home = homeFolder();
    if (home.empty()) return {};
    return home / ".config" / "orvanto";
}

DefaultsDictionary Defaults::readFile(const fs::path& file) { return load(file).values; }

std::string Defaults::fileNameForSuite(std::string_view name) {
    if (name.empty()) return "%.json";
    return percentEncoded(name) + ".json";
}

std::string Defaults::percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() + 5);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                     byte == '_' || byte == '-';
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

std::optional<std::int64_t> Defaults::decimalInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes a minus sign (and so reaches the lowest value) but no plus.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

const std::string& Defaults::name() const {
    return impl_->name;
}

fs::path Defaults::path() const {
    return impl_->file();
}

bool Defaults::persistent() const {
    return impl_->persistent;
}

Defaults::FoundFile Defaults::foundAtOpen() const {
    return impl_->foundAtOpen;
}

std::optional<fs::path> Defaults::keepAsideUnlessSettings() {
    if (!impl_->persistent) return std::nullopt;
    std::lock_guard io(impl_->ioMutex);
    auto lock = impl_->lockFile("the file is not kept aside");
    if (!lock) return std::nullopt;
    const Loaded::State state = load(impl_->file()).state;
    if (state != Loaded::State::empty && state != Loaded::State::malformed) return std::nullopt;
    auto copy = moveAside(impl_->file());
    if (copy) impl_->publish({});
    return copy;
}

std::optional<DefaultsValue> Defaults::object(std::string_view key) const {
    auto values = impl_->snapshot();
    auto found = values->find(key);
    if (found == values->end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> Defaults::string(std::string_view key) const {
    auto values = impl_->snapshot();
    auto found = values->find(key);
    if (found == values->end()) return std::nullopt;
    const DefaultsValue& value = found->second;
    if (auto* text = std::get_if<std::string>(&value)) return *text;
    if (auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    if (auto* number = std::get_if<double>(&value)) return realText(*number);
    if (auto* flag = std::get_if<bool>(&value)) return std::string(*flag ? "1" : "0");
    return std::nullopt;
}

std::int64_t Defaults::integerOf(const DefaultsValue& value) {
    if (auto* number = std::get_if<std::int64_t>(&value)) return *number;
    if (auto* number = std::get_if<double>(&value)) return truncated(*number);
    if (auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
    if (auto* text = std::get_if<std::string>(&value)) return decimalInteger(trimmed(*text)).value_or(0);
    return 0;
}

bool Defaults::booleanOf(const DefaultsValue& value) {
    if (auto* flag = std::get_if<bool>(&value)) return *flag;
    if (auto* number = std::get_if<std::int64_t>(&value)) return *number != 0;
    if (auto* number = std::get_if<double>(&value)) return *number != 0;
    if (auto* text = std::get_if<std::string>(&value)) {
        std::string word(trimmed(*text));
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (word == "yes" || word == "true") return true;
        return decimalInteger(word).value_or(0) != 0;
    }
    return false;
}

std::int64_t Defaults::integer(std::string_view key) const {
    auto value = object(key);
    return value ? integerOf(*value) : 0;
}

double Defaults::real(std::string_view key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto* number = std::get_if<double>(&*value)) return *number;
    if (auto* number = std::get_if<std::int64_t>(&*value)) return static_cast<double>(*number);
    if (auto* flag = std::get_if<bool>(&*value)) return *flag ? 1 : 0;
    if (auto* text = std::get_if<std::string>(&*value)) return decimalReal(trimmed(*text)).value_or(0);
    return 0;
}

bool Defaults::boolean(std::string_view key) const {
    auto value = object(key);
    return value && booleanOf(*value);
}

std::optional<std::vector<std::string>> Defaults::stringList(std::string_view key) const {
    auto values = impl_->snapshot();
    auto found = values->find(key);
    if (found == values->end()) return std::nullopt;
    const auto* list = std::get_if<DefaultsList>(&found->second);
    if (!list) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(list->size());
    for (const auto& element : *list) {
        const auto* text = std::get_if<std::string>(&element);
        if (!text) return std::nullopt;
        texts.push_back(*text);
    }
    return texts;
}

void Defaults::set(std::string_view key, DefaultsValue value) {
    impl_->change(key, std::move(value));
    impl_->observers->notify();
}

void Defaults::remove(std::string_view key) {
    impl_->change(key, std::nullopt);
    impl_->observers->notify();
}

Defaults::Observation Defaults::observe(std::function<void()> changed) {
    return Observation(impl_->observers->add(std::move(changed)));
}

} // namespace orvanto
