#pragma once

// Tests of the real avahi-daemon run themselves again inside
// scripts/avahi-sandbox: a network and mount namespace of their own with a
// private system bus and daemon. The test executable defines
// ORVANTO_SOURCE_DIR, where the script lives.

#include "support/RerunTest.hpp"

#include <cstdlib>

namespace orvanto {

inline bool insideAvahiSandbox() {
    return std::getenv("ORVANTO_AVAHI_SANDBOX") != nullptr;
}

// Runs the current test again inside the sandbox and takes over its outcome:
// the sandbox's status 77 is a skip.
inline void runInsideAvahiSandbox() {
    rerunCurrentTest({ORVANTO_SOURCE_DIR "/scripts/avahi-sandbox"});
}

} // namespace orvanto
