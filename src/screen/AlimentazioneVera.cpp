#include "screen/AlimentazioneVera.hpp"

#include "platform/session/LoginSession.hpp"

namespace orvanto {

bool AlimentazioneVera::schermoBloccato() {
    auto sessione = LoginSession::system();
    return sessione && schermoBloccato(*sessione);
}

bool AlimentazioneVera::schermoBloccato(LoginSession& sessione) { return sessione.state().locked.value_or(false); }

} // namespace orvanto
