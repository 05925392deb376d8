#include "platform/discovery/ServiceDirectory.hpp"

#include <avahi-common/error.h>

namespace orvanto {

ServiceDirectory::Failure ServiceDirectory::failure(int code) {
    return {code, avahi_strerror(code)};
}

bool ServiceDirectory::daemonAbsent(const Failure& failure) {
    return failure.code == AVAHI_ERR_NO_DAEMON || failure.code == AVAHI_ERR_DISCONNECTED ||
           failure.code == AVAHI_ERR_DBUS_ERROR;
}

} // namespace orvanto
