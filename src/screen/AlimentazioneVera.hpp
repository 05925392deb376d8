#pragma once

#include <memory>

namespace orvanto {

class LoginSession;

// What the login session says of the screen, for the parts that wait while
// nobody can see it.
struct AlimentazioneVera {
    // Whether this user's session is locked; false when the login manager
    // says nothing (no bus, no session, not read yet).
    static bool schermoBloccato();
    static bool schermoBloccato(LoginSession& sessione);
};

} // namespace orvanto
