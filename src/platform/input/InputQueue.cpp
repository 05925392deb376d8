#include "platform/input/InputQueue.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

namespace orvanto {

DispatchQueue& inputQueue() {
    static DispatchQueue queue{"orvanto.input"};
    return queue;
}

} // namespace orvanto
