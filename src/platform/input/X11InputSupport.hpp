#pragma once

// Inside the input layer only: xcb stays out of its public headers.

#include "platform/input/InputSupport.hpp"

#include <xcb/xcb.h>

namespace orvanto::InputSupport {

// What the server behind `c` lacks of XTEST, XInput 2.2 and XFIXES 4; server
// when `c` is broken. A few round trips.
Missing missingOn(xcb_connection_t* c);

} // namespace orvanto::InputSupport
