#include "sender/SchermoDellaSessione.hpp"

#include "sender/SessioneMittente.hpp"

namespace orvanto {

std::unique_ptr<SchermoDellaSessione> SchermoDellaSessione::crea(Motore& motore) {
    return std::make_unique<SessioneMittente>(motore);
}

} // namespace orvanto
