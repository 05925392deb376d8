#include "foundation/Scorta.hpp"

#include "platform/log/Log.hpp"

#include <mutex>
#include <set>
#include <string>

namespace orvanto::Scorta {

void registra(std::string_view text) {
    // Never destroyed, so that a thread still running at exit can log.
    static auto* lock = new std::mutex;
    static auto* logged = new std::set<std::string, std::less<>>;
    {
        std::lock_guard guard(*lock);
        if (!logged->emplace(text).second) return;
    }
    // Outside the lock: the log takes its own lock and may write slowly.
    Log::line("Orvanto", text);
}

} // namespace orvanto::Scorta
