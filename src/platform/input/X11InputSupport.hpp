#pragma once

// Inside the input layer only: xcb stays out of its public headers.

#include "platform/input/InputSupport.hpp"

namespace orvanto {
class X11Connection;
}

namespace orvanto::InputSupport {

// What the session and the server behind `connection` lack; server when the
// connection is broken. A few round trips, which also make XFIXES 4 and
// XInput 2.2 the versions this connection speaks.
Missing missingOn(const X11Connection& connection);

} // namespace orvanto::InputSupport
