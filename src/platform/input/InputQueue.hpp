#pragma once

namespace orvanto {

class DispatchQueue;

// The serial queue "orvanto.input": the X connections of the input layer are
// read there, and raw-event subscribers run there. Made on first use.
DispatchQueue& inputQueue();

} // namespace orvanto
