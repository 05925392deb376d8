#pragma once

#include "platform/log/Log.hpp"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

// Takes every Log line, from any thread, while it lives; the log goes back
// to standard output when it ends. The log has one output, so one capture at
// a time.
class CapturedLog {
public:
    CapturedLog() {
        ::orvanto::Log::setOutput([this](std::string_view line) {
            std::lock_guard guard(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~CapturedLog() { ::orvanto::Log::setOutput({}); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // A copy of the lines so far, safe to take while other threads log.
    std::vector<std::string> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace orvanto
