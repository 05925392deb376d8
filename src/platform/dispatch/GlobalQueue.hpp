#pragma once

#include "platform/dispatch/Clock.hpp"

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

// The concurrent queue of work that blocks: a connect, a handshake, a
// socket write that may wait on a slow peer. Each item runs on a thread of
// its own, named after the label, so it never holds up a serial queue or
// the main queue, nor waits behind another item. Nobody joins these
// threads: the process's way out (ProcessExit) stops the queue and waits
// for them instead.
namespace orvanto::GlobalQueue {

// An exception escaping `work` is logged with the label. False when the
// system gives no thread, or once stop() was called: the work has not run,
// and the caller handles that.
bool async(std::string_view label, std::function<void()> work);

// Items started and not finished yet, counting each until its closure has
// gone, and Adopted threads.
std::size_t running();
// Their labels, for a log line.
std::vector<std::string> labels();
// Waits until nothing runs, or `limit` of real time has passed (false):
// before a process or a test ends, so that no item still touches what ends.
bool waitIdle(Clock::Duration limit);

// The process is ending, for the rest of its life: later items are refused
// and every Interruption held now or later runs, so that items blocked in
// a call that only another thread can end (a read on a socket) end soon.
void stop();

// Held by an item for as long as it may block in such a call: stop() runs
// `interrupt` (at once when it came first), never after the destructor has
// returned. `interrupt` must not block.
class Interruption {
public:
    explicit Interruption(std::function<void()> interrupt);
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

private:
    friend void stop();

    std::function<void()> interrupt_;
    bool held_ = false;
};

// A thread of ours that nobody joins but the global queue's own, counted
// as a running item while this lives: a serial queue destroyed from its own
// work finishes on its thread after the queue has gone.
class Adopted {
public:
    explicit Adopted(std::string label);
    ~Adopted();
    Adopted(const Adopted&) = delete;
    Adopted& operator=(const Adopted&) = delete;

private:
    std::list<std::string>::iterator entry_;
};

} // namespace orvanto::GlobalQueue
