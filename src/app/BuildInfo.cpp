#include "app/BuildInfo.hpp"

#include "platform/resources/Resources.hpp"

namespace orvanto::BuildInfo {

std::string_view numeroBuild() { return AppVersion::build(); }

std::filesystem::path icona() { return Resources::root() / "icons" / "orvanto.png"; }

} // namespace orvanto::BuildInfo
