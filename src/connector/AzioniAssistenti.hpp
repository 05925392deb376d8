#pragma once

#include "guide/GDSection.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// The actions assistants may run. Not built yet; the guide slot is filled at
// launch.
class AzioniAssistenti {
public:
    // Posted on the default centre after an assistant changed a setting that
    // a window shows; observers read the setting again.
    static constexpr std::string_view impostazioniCambiateDaUnAssistente = "Orvanto.impostazioniCambiateDaUnAssistente";

    static AzioniAssistenti& condiviso();

    std::function<void(GDSection sezione, std::optional<std::string> ancora)> apriGuida;

    // The connector was switched off: no confirmation is pending and no
    // automatic mode is on yet, so there is nothing to end.
    void connettoreSpento() {}
};

} // namespace orvanto
