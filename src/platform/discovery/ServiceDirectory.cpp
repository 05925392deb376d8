#include "platform/discovery/ServiceDirectory.hpp"

#include <avahi-common/error.h>

namespace orvanto {

ServiceDirectory::Failure ServiceDirectory::failure(int code) {
    return {code, avahi_strerror(code)};
}

} // namespace orvanto
