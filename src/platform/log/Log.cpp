#include "platform/log/Log.hpp"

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

void appendClean(std::string& to, std::string_view text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        to.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
    }
}

// "[<tag>] <message>" after `prefix`.
void emit(std::string_view prefix, std::string_view tag, std::string_view message) {
    std::string text;
    text.reserve(prefix.size() + tag.size() + message.size() + 4);
    text += prefix;
    text += '[';
    appendClean(text, tag);
    text += "] ";
    appendClean(text, message);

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
