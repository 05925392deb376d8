#pragma once

#include "guide/GDSection.hpp"

#include <functional>
#include <optional>
#include <string>

namespace orvanto {

// The actions assistants may run. Not built yet; the guide slot is filled at
// launch.
class AzioniAssistenti {
public:
    static AzioniAssistenti& condiviso();

    std::function<void(GDSection sezione, std::optional<std::string> ancora)> apriGuida;
};

} // namespace orvanto
