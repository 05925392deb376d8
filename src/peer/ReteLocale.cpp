#include "peer/ReteLocale.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace orvanto::ReteLocale {

void verifica(std::function<void(bool negato)> poi) {
    MainQueue::shared().async([poi = std::move(poi)] {
        if (poi) poi(false);
    });
}

} // namespace orvanto::ReteLocale
