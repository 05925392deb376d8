#pragma once

#include "platform/discovery/ServiceDirectory.hpp"

#include <memory>
#include <string>
#include <vector>

namespace orvanto {

class WorkQueue;

// A directory inside one process, for tests of what publishes and browses:
// everything published through it is found, resolved and watched through
// it, with the events, renames and error codes the Avahi directory gives.
// Used on the thread of its queue only.
class InProcessDirectory final : public ServiceDirectory {
public:
    // Every service resolves to `addresses` and `host`.
    explicit InProcessDirectory(WorkQueue& target, std::vector<std::string> addresses = {"127.0.0.1"},
                                std::string host = "orvanto-test.local");
    ~InProcessDirectory() override;

    std::unique_ptr<Publication> publish(const std::string& type, const std::string& name, std::uint16_t port,
                                         const TxtRecord& txt, PublishEvents events) override;
    std::unique_ptr<Browse> browse(const std::string& type, BrowseEvents events) override;
    std::unique_ptr<Resolution> resolve(const FoundService& service, std::chrono::milliseconds timeout,
                                        ResolveEvents events) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace orvanto
