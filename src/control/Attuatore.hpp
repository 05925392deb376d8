#pragma once

namespace orvanto {

// The injector of input events received from a commanding peer.
class Attuatore {
  public:
    // Whether received events can be injected on this machine. Linux has no
    // per-application trust to grant: the answer is whether the X display
    // offers XTEST. Never prompts; safe from any thread.
    static bool accessibilitaConcessa();
};

} // namespace orvanto
