#pragma once

#include "platform/dispatch/Clock.hpp"

namespace orvanto {
class MainQueue;
}

// The way out of a process that runs work on threads nobody joins (the
// global queue's items, queues destroyed from their own work): they end
// before the static objects they may use are destroyed.
namespace orvanto::ProcessExit {

// Stops the global queue, then runs `main` on its thread until no item runs
// or `limit` of real time has passed: what the items hand the main queue on
// their way out runs while the objects it is meant for still exist.
void settle(MainQueue& main, Clock::Duration limit);

// The last step of main(): stops the global queue and waits up to `limit`
// until no item runs, then answers `status`. When the wait runs out, it
// logs what still runs and ends the process at once with `status`, without
// destroying static objects: the system ends the threads left with it.
int finish(int status, Clock::Duration limit);

} // namespace orvanto::ProcessExit
