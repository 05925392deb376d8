#include "foundation/AppRoleStore.hpp"

#include "platform/defaults/Defaults.hpp"

#include <cstdlib>
#include <string>

namespace orvanto::AppRoleStore {

std::optional<AppRole> fromEnvironment() {
    const char* value = std::getenv("ORVANTO_ROLE");
    if (!value) return std::nullopt;
    std::string lowered(value);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return AppRole::fromRawValue(lowered);
}

void forget() {
    Defaults::standard().remove(key);
}

} // namespace orvanto::AppRoleStore
