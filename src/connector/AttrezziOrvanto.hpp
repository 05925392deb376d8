#pragma once

#include "foundation/AppRole.hpp"

#include <functional>
#include <optional>

namespace orvanto {

// The tools the connector offers assistants. Not built yet; the role slot is
// filled at launch.
class AttrezziOrvanto {
public:
    static AttrezziOrvanto& condiviso();

    std::function<std::optional<AppRole>()> ruolo;
};

} // namespace orvanto
