#include "platform/input/InputSupport.hpp"

#include "platform/input/X11Connection.hpp"
#include "platform/input/X11InputSupport.hpp"

namespace orvanto::InputSupport {

Missing check(const std::string& display) {
    return missingOn(X11Connection(display));
}

} // namespace orvanto::InputSupport
