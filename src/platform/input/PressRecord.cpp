#include "platform/input/PressRecord.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Log.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanto {

namespace {

constexpr std::string_view recordTag = "PressRecord";
constexpr std::string_view recordFirstLine = "orvanto xtest 1";
// A record lists at most every key and every button: far less than this.
constexpr std::size_t largestRecord = 4096;

// "keys 50 62": the numbers after the word, each within [lowest, 255].
bool readCodes(std::string_view line, std::string_view word, int lowest, std::bitset<256>& codes) {
    if (!line.starts_with(word)) return false;
    line.remove_prefix(word.size());
    while (!line.empty()) {
        if (line.front() != ' ') return false;
        line.remove_prefix(1);
        int code = -1;
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), code);
        if (error != std::errc() || code < lowest || code > 255) return false;
        codes.set(static_cast<std::size_t>(code));
        line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    }
    return true;
}

// None when the text is no record.
std::optional<PressRecord::Held> parseRecord(std::string_view text) {
    PressRecord::Held held;
    bool first = true, keys = false, buttons = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        const auto line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (first) {
            if (line != recordFirstLine) return std::nullopt;
            first = false;
        } else if (!keys && readCodes(line, "keys", 8, held.keys)) {
            keys = true;
        } else if (!buttons && readCodes(line, "buttons", 1, held.buttons)) {
            buttons = true;
        } else {
            return std::nullopt;
        }
    }
    if (first) return std::nullopt;
    return held;
}

std::string recordText(const PressRecord::Held& held) {
    std::string out(recordFirstLine);
    out += "\nkeys";
    for (std::size_t k = 0; k < 256; ++k)
        if (held.keys[k]) out += " " + std::to_string(k);
    out += "\nbuttons";
    for (std::size_t b = 0; b < 256; ++b)
        if (held.buttons[b]) out += " " + std::to_string(b);
    out += "\n";
    return out;
}

// What the file lists; nothing when it is missing, unreadable or no record.
PressRecord::Held loadRecord(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            Log::line(recordTag, "Cannot read " + file.string() + " (" + std::strerror(errno) + "): ignored");
        return {};
    }
    std::string read;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[largestRecord + 1];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            read.append(buffer, static_cast<std::size_t>(n));
            if (read.size() > largestRecord) break;
        }
    }
    ::close(fd);
    const auto held = read.size() <= largestRecord ? parseRecord(read) : std::nullopt;
    if (!held) Log::line(recordTag, "The file " + file.string() + " is no record of held keys: ignored");
    return held.value_or(PressRecord::Held{});
}

} // namespace

PressRecord::PressRecord(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    if (!file_) return;
    held_ = written_ = loadRecord(*file_);
    queue_ = std::make_unique<DispatchQueue>("press record");
}

PressRecord::~PressRecord() = default;

void PressRecord::key(std::uint8_t keycode, bool down) {
    std::lock_guard lock(mutex_);
    if (held_.keys[keycode] == down) return;
    held_.keys.set(keycode, down);
    changed();
}

void PressRecord::button(std::uint8_t button, bool down) {
    std::lock_guard lock(mutex_);
    if (held_.buttons[button] == down) return;
    held_.buttons.set(button, down);
    changed();
}

HeldByXTest PressRecord::recorded() const {
    Held held;
    {
        std::lock_guard lock(mutex_);
        held = held_;
    }
    HeldByXTest out;
    for (std::size_t k = 0; k < 256; ++k)
        if (held.keys[k]) out.keys.push_back(static_cast<std::uint8_t>(k));
    for (std::size_t b = 0; b < 256; ++b)
        if (held.buttons[b]) out.buttons.push_back(static_cast<std::uint8_t>(b));
    return out;
}

void PressRecord::forget(const HeldByXTest& released) {
    std::lock_guard lock(mutex_);
    const Held before = held_;
    for (auto k : released.keys)
        held_.keys.reset(k);
    for (auto b : released.buttons)
        held_.buttons.reset(b);
    if (held_ != before) changed();
}

void PressRecord::flush() {
    if (queue_) queue_->sync([] {});
}

void PressRecord::changed() {
    // A write already queued takes this change too: it reads the state when it runs.
    if (pending_ || !queue_) return;
    pending_ = true;
    queue_->async([this] { write(); });
}

void PressRecord::write() {
    Held now;
    {
        std::lock_guard lock(mutex_);
        now = held_;
        pending_ = false;
    }
    if (now == written_) return;
    const auto& file = *file_;
    int error = 0;
    if (now.keys.none() && now.buttons.none()) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) error = errno;
    } else {
        const std::filesystem::path temporary = file.string() + ".tmp";
        const std::string content = recordText(now);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno;
        } else {
            std::size_t done = 0;
            while (done < content.size()) {
                const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    error = errno;
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            ::close(fd);
            if (!error && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
            if (error) ::unlink(temporary.c_str());
        }
    }
    if (!error) {
        written_ = now;
    } else if (!failureSaid_) {
        failureSaid_ = true;
        Log::line(recordTag, "Cannot write " + file.string() + " (" + std::strerror(error) +
                                 "): keys held when this process is killed may stay down");
    }
}

std::optional<std::filesystem::path> PressRecord::runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return std::nullopt;
    struct stat info {};
    if (::stat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return std::nullopt;
    return std::filesystem::path(runtime);
}

std::string PressRecord::fileName(const std::string& display) {
    std::string name = display;
    // ":0" and ":0.0" are one server.
    if (const auto colon = name.rfind(':'); colon != std::string::npos)
        if (const auto dot = name.find('.', colon); dot != std::string::npos) name.erase(dot);
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == ':' || c == '-';
        if (!plain) c = '_';
    }
    return "orvanto-xtest-" + name;
}

std::shared_ptr<PressRecord> PressRecord::of(const std::string& display) {
    const char* fromEnvironment = std::getenv("DISPLAY");
    const std::string name = fileName(display.empty() && fromEnvironment ? fromEnvironment : display);
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<PressRecord>> records;
    std::lock_guard lock(mutex);
    auto& slot = records[name];
    if (auto record = slot.lock()) return record;
    const auto folder = runtimeFolder();
    if (!folder) {
        static std::once_flag said;
        std::call_once(said, [] {
            Log::line(recordTag,
                      "No private runtime folder (XDG_RUNTIME_DIR): keys and buttons left held by a killed "
                      "run are not let go at the next start");
        });
    }
    auto record = std::make_shared<PressRecord>(folder ? std::optional(*folder / name) : std::nullopt);
    slot = record;
    return record;
}

} // namespace orvanto
