#pragma once

#include "foundation/AppRole.hpp"

#include <optional>
#include <string_view>

// What the application does with a role outside the running engines.
namespace orvanto::AppRoleStore {

// Where earlier versions kept the last role in the standard defaults; it is
// never written any more, only removed.
inline constexpr std::string_view key = "orvanto.role";

// The role forced by ORVANTO_ROLE, matched without regard to case.
std::optional<AppRole> fromEnvironment();

// Removes `key` from Defaults::standard().
void forget();

} // namespace orvanto::AppRoleStore
