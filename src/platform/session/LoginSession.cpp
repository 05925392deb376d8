#include "platform/session/LoginSession.hpp"

#include <cstdlib>

namespace orvanto {

std::shared_ptr<LoginSession> LoginSession::system() {
    static const std::shared_ptr<LoginSession> session = [] {
        const char* id = std::getenv("XDG_SESSION_ID");
        return logind(BusConnection::system(), id ? id : "");
    }();
    return session;
}

} // namespace orvanto
