#include "foundation/AppEdition.hpp"

#include "platform/resources/Resources.hpp"

#include <system_error>

namespace orvanto {

AppEdition AppEdition::detect(const std::filesystem::path& resourceRoot) {
    std::error_code error;
    return std::filesystem::exists(resourceRoot / ".receiver_only_edition", error) ? tindro : full;
}

AppEdition AppEdition::current() {
    static const AppEdition edition = detect(Resources::root());
    return edition;
}

bool AppEdition::isTindro() {
    return current() == tindro;
}

} // namespace orvanto
