#pragma once

#include <string>

namespace orvanto {

// An iPhone or iPad plugged in by USB.
struct DispositivoUSB {
    std::string id;
    std::string nome;

    // "ipad" when the name begins with "ipad" in any case, else "iphone".
    std::string famiglia() const;

    bool operator==(const DispositivoUSB&) const = default;
};

} // namespace orvanto
