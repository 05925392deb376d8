#pragma once

#include "foundation/ErrorCode.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace orvanto {

// Why the virtual display could not be made or set: each case carries what
// the user or the support log needs. what() is the Italian message, ending
// with the user-facing code in square brackets.
class VirtualDisplayError : public std::runtime_error {
  public:
    // The X server lacks functions the display needs (their names are kept
    // for the log; the message gives only their number).
    struct PrivateAPINotAvailable {
        std::vector<std::string> missingClasses;
    };
    // No mode could be built; a refresh rate of 0 when the requested
    // resolution was absent and no lower one worked.
    struct ModeCreateFailed {
        std::int64_t width;
        std::int64_t height;
        double refreshRate;
    };
    // A mode was applied but the display did not take it (0 × 0: not active).
    struct ModeNotApplied {
        std::int64_t expectedW;
        std::int64_t expectedH;
        std::int64_t actualW;
        std::int64_t actualH;
    };
    // A configuration transaction failed at "begin", "set" or "complete".
    struct ModeApplyFailed {
        std::string step;
        std::int32_t status;
    };
    struct DescriptorCreateFailed {};
    struct DisplayCreateFailed {};
    // Every output of the X server is in use: there is none to turn on.
    struct NoFreeOutput {};
    struct SettingsCreateFailed {};
    struct ApplySettingsFailed {};

    using Caso =
        std::variant<PrivateAPINotAvailable, ModeCreateFailed, ModeNotApplied, ModeApplyFailed,
                     DescriptorCreateFailed, DisplayCreateFailed, NoFreeOutput, SettingsCreateFailed,
                     ApplySettingsFailed>;

    explicit VirtualDisplayError(Caso caso);

    const Caso& caso() const { return caso_; }
    // The catalogue's case, which also chooses the text the sender engine shows.
    ErrorCode codiceErrore() const;
    std::string errorDescription() const { return what(); }

  private:
    Caso caso_;
};

} // namespace orvanto
