#pragma once

#include "platform/session/EventObservers.hpp"
#include "platform/session/WiFiNetworks.hpp"

#include <map>
#include <mutex>
#include <string>

namespace orvanto {

// Wi-Fi interfaces set by hand, for tests of what uses the layer.
class FakeWiFiNetworks final : public WiFiNetworks {
public:
    // Tells the observers when it differs from what `name` had before.
    void set(const std::string& name, Interface interface);
    void remove(const std::string& name);

    std::optional<Interface> interface(const std::string& name) override;
    std::unique_ptr<Observation> observe(WorkQueue& queue, std::function<void()> changed) override;

private:
    void changed();

    std::mutex mutex_;
    std::map<std::string, Interface> interfaces_;
    EventObservers<std::function<void()>, Observation> observers_;
};

} // namespace orvanto
