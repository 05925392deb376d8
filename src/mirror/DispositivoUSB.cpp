#include "mirror/DispositivoUSB.hpp"

#include <algorithm>
#include <cctype>

namespace orvanto {

std::string DispositivoUSB::famiglia() const {
    static constexpr std::string_view ipad = "ipad";
    const bool eIPad = nome.size() >= ipad.size() &&
                       std::equal(ipad.begin(), ipad.end(), nome.begin(), [](char a, char b) {
                           return a == std::tolower(static_cast<unsigned char>(b));
                       });
    return eIPad ? "ipad" : "iphone";
}

} // namespace orvanto
