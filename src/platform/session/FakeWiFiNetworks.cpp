#include "platform/session/FakeWiFiNetworks.hpp"

namespace orvanto {

void FakeWiFiNetworks::set(const std::string& name, Interface interface) {
    {
        std::lock_guard lock(mutex_);
        auto [at, added] = interfaces_.try_emplace(name, interface);
        if (!added) {
            if (at->second == interface) return;
            at->second = std::move(interface);
        }
    }
    changed();
}

void FakeWiFiNetworks::remove(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        if (interfaces_.erase(name) == 0) return;
    }
    changed();
}

std::optional<WiFiNetworks::Interface> FakeWiFiNetworks::interface(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto found = interfaces_.find(name);
    if (found == interfaces_.end()) return std::nullopt;
    return found->second;
}

std::unique_ptr<WiFiNetworks::Observation> FakeWiFiNetworks::observe(WorkQueue& queue,
                                                                     std::function<void()> changed) {
    return observers_.add(queue, std::move(changed));
}

void FakeWiFiNetworks::changed() {
    observers_.post([](const std::function<void()>& changed) {
        if (changed) changed();
    });
}

} // namespace orvanto
