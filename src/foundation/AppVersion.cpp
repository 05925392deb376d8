#include "foundation/AppVersion.hpp"

namespace orvanto {

std::string_view AppVersion::build() { return ORVANTO_BUILD_NUMBER; }

} // namespace orvanto
