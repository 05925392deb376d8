#pragma once

#include "platform/discovery/ServiceDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <memory>

namespace orvanto {

// The directory of the local network through avahi-daemon (over the D-Bus
// system bus). The Avahi client runs on a thread of its own; its results are
// posted to `target`. When the daemon is missing at start or goes away, the
// client waits for it and, once it is back, publishes, browses and resolves
// again what is still wanted.
class AvahiDirectory final : public ServiceDirectory {
public:
    explicit AvahiDirectory(WorkQueue& target = MainQueue::shared());
    ~AvahiDirectory() override;

    std::unique_ptr<Publication> publish(const std::string& type, const std::string& name, std::uint16_t port,
                                         const TxtRecord& txt, PublishEvents events) override;
    std::unique_ptr<Browse> browse(const std::string& type, BrowseEvents events) override;
    std::unique_ptr<Resolution> resolve(const FoundService& service, std::chrono::milliseconds timeout,
                                        ResolveEvents events) override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace orvanto
