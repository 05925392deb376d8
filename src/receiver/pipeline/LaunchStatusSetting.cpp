#include "receiver/pipeline/LaunchStatusSetting.hpp"

#include "foundation/AppEdition.hpp"
#include "platform/defaults/Defaults.hpp"

namespace orvanto::LaunchStatusSetting {

bool preventStandbyEnabled() {
    if (AppEdition::isTindro()) return true;
    const auto stored = Defaults::standard().object(preventStandbyKey);
    if (!stored) return true;
    if (const bool* value = std::get_if<bool>(&*stored)) return *value;
    if (std::holds_alternative<std::int64_t>(*stored) || std::holds_alternative<double>(*stored))
        return Defaults::booleanOf(*stored);
    return true;
}

} // namespace orvanto::LaunchStatusSetting
