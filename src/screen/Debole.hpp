#pragma once

#include <memory>
#include <utility>

namespace orvanto {

// Work handed to a queue or a provider that does nothing once its owner is
// gone: the owner keeps `vivo` (a pointer to itself) and drops it when it
// goes. An owner whose work may outlive it while running nulls the pointer as
// it goes, since the running work's hold keeps the pointer itself.
template <class T, class Fare> auto debole(const std::shared_ptr<T*>& vivo, Fare fare) {
    return [vivo = std::weak_ptr(vivo), fare = std::move(fare)](auto&&... argomenti) {
        if (auto presente = vivo.lock(); presente && *presente)
            fare(**presente, std::forward<decltype(argomenti)>(argomenti)...);
    };
}

} // namespace orvanto
