#include "foundation/AppRole.hpp"

namespace orvanto {

std::string_view AppRole::rawValue() const {
    return value_ == sender ? "sender" : "receiver";
}

std::optional<AppRole> AppRole::fromRawValue(std::string_view rawValue) {
    if (rawValue == "sender") return AppRole(sender);
    if (rawValue == "receiver") return AppRole(receiver);
    return std::nullopt;
}

} // namespace orvanto
