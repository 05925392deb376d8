#pragma once

#include "platform/dispatch/Clock.hpp"

#include <cstddef>
#include <functional>
#include <string_view>

// The concurrent queue of work that blocks: a connect, a handshake, a
// socket write that may wait on a slow peer. Each item runs on a thread of
// its own, named after the label, so it never holds up a serial queue or
// the main queue, nor waits behind another item.
namespace orvanto::GlobalQueue {

// An exception escaping `work` is logged with the label. False when the
// system gives no thread: the work has not run, and the caller handles that.
bool async(std::string_view label, std::function<void()> work);

// Items started and not finished yet.
std::size_t running();
// Waits until no item runs, or `limit` of real time has passed (false):
// before a process or a test ends, so that no item still touches what ends.
bool waitIdle(Clock::Duration limit);

} // namespace orvanto::GlobalQueue
