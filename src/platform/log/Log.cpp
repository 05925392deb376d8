#include "platform/log/Log.hpp"

#include "platform/text/ReadableText.hpp"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace orvanto::Log {
namespace {

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

Output& output() {
    static Output out;
    return out;
}

void writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

// Controls become spaces, so that nothing splits or steers a line, and
// invisible characters go, so that names that differ read differently.
std::string readable(std::string_view text) {
    return ReadableText::clean(text, [](char32_t, ReadableText::Removed why) {
        return std::string(why == ReadableText::Removed::invisible ? "" : " ");
    });
}

// "[<tag>] <message>" after `prefix`.
void emit(std::string_view prefix, std::string_view tag, std::string_view message) {
    std::string text;
    text.reserve(prefix.size() + tag.size() + message.size() + 4);
    text += prefix;
    text += '[';
    text += readable(tag);
    text += "] ";
    text += readable(message);

    std::lock_guard guard(lock());
    if (output()) {
        output()(text);
        return;
    }
    text += '\n';
    writeAll(STDOUT_FILENO, text);
}

} // namespace

std::string isoTime(std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

void line(std::string_view tag, std::string_view message) {
    emit("[" + isoTime(std::chrono::system_clock::now()) + "] ", tag, message);
}

void untimed(std::string_view tag, std::string_view message) { emit({}, tag, message); }

void setOutput(Output out) {
    std::lock_guard guard(lock());
    output() = std::move(out);
}

} // namespace orvanto::Log
