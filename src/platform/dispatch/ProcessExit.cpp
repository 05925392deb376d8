#include "platform/dispatch/ProcessExit.hpp"

#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace orvanto::ProcessExit {

void settle(MainQueue& main, Clock::Duration limit) {
    GlobalQueue::stop();
    // The main queue sleeps until work comes: the end of the wait comes as
    // work, behind whatever the items handed it before they ended.
    const auto settled = std::make_shared<bool>(false);
    std::thread watch;
    try {
        watch = std::thread([&main, settled, limit] {
            GlobalQueue::waitIdle(limit);
            main.async([settled] { *settled = true; });
        });
    } catch (const std::system_error&) {
        // No thread to tell it: the items' last work may then wait for the limit.
        main.runUntil([] { return GlobalQueue::running() == 0; }, limit);
        return;
    }
    main.runUntil([&settled] { return *settled; }, limit);
    watch.join();
}

int finish(int status, Clock::Duration limit) {
    GlobalQueue::stop();
    if (GlobalQueue::waitIdle(limit)) return status;
    std::string still;
    for (const auto& label : GlobalQueue::labels())
        still += (still.empty() ? "" : ", ") + label;
    Log::line("Dispatch",
              "Exit without static destruction: still running after " +
                  std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()) +
                  " ms: " + still);
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace orvanto::ProcessExit
