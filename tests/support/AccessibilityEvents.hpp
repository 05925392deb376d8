#pragma once

// For tests only: the property changes that applications send on an
// accessibility bus, as a screen reader receives them. The kinds asked for
// are registered with the registry first (an application sends only what
// someone listens to, and reads the list when its bridge starts), then every
// `PropertyChange` signal is kept with the node's new text. The listening runs
// on a thread of its own, so an application of this very process answers
// while its main thread runs events. Links libsystemd.

#include "support/AccessibilityReader.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <systemd/sd-bus.h>
#include <thread>
#include <vector>

namespace orvanto {

struct AccessibleChange {
    std::string property; // "accessible-description", "accessible-name"
    std::string path;     // the node that changed
    std::string text;     // its new value
};

class AccessibilityEvents {
  public:
    // `kinds` as the registry takes them ("Object:PropertyChange:AccessibleDescription").
    AccessibilityEvents(const std::string& sessionBus, std::vector<std::string> kinds)
        : listener_([this, sessionBus, kinds = std::move(kinds)] { listen(sessionBus, kinds); }) {
        std::unique_lock lock(mutex_);
        started_.wait(lock, [&] { return ready_ || !failure_.empty(); });
    }
    ~AccessibilityEvents() {
        stop_ = true;
        listener_.join();
    }
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    // Registered and listening.
    bool ready() const {
        std::lock_guard lock(mutex_);
        return ready_;
    }
    std::string failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    // What has come so far, in order.
    std::vector<AccessibleChange> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }

  private:
    void listen(const std::string& sessionBus, const std::vector<std::string>& kinds) {
        std::string failure;
        sd_bus* bus = AccessibilityReader::openAccessibilityBus(sessionBus, std::chrono::seconds(10), failure);
        sd_bus_slot* match = nullptr;
        if (bus) {
            for (const auto& kind : kinds)
                if (sd_bus_call_method(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                       "org.a11y.atspi.Registry", "RegisterEvent", nullptr, nullptr, "sass",
                                       kind.c_str(), 0, "") < 0)
                    failure = "the registry refuses " + kind;
            if (failure.empty() &&
                sd_bus_add_match(bus, &match,
                                 "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'",
                                 &AccessibilityEvents::received, this) < 0)
                failure = "no match for property changes";
        }
        {
            std::lock_guard lock(mutex_);
            failure_ = failure;
            ready_ = failure.empty();
        }
        started_.notify_all();
        while (failure.empty() && !stop_)
            if (sd_bus_process(bus, nullptr) == 0) sd_bus_wait(bus, 50'000);
        sd_bus_slot_unref(match);
        sd_bus_flush_close_unref(bus);
    }

    // The signal names the property and the node; the new value is read
    // from the node at once, as a screen reader does.
    static int received(sd_bus_message* message, void* self, sd_bus_error*) {
        AccessibleChange change;
        const char* property = nullptr;
        if (sd_bus_message_read(message, "s", &property) < 0 || !property) return 0;
        change.property = property;
        const char* sender = sd_bus_message_get_sender(message);
        const char* path = sd_bus_message_get_path(message);
        if (!sender || !path) return 0;
        change.path = path;
        const char* member = change.property == "accessible-name"          ? "Name"
                             : change.property == "accessible-description" ? "Description"
                                                                           : nullptr;
        char* text = nullptr;
        if (member && sd_bus_get_property_string(sd_bus_message_get_bus(message), sender, path,
                                                 "org.a11y.atspi.Accessible", member, nullptr, &text) >= 0 &&
            text)
            change.text = text;
        std::free(text);
        auto& events = *static_cast<AccessibilityEvents*>(self);
        std::lock_guard lock(events.mutex_);
        events.changes_.push_back(std::move(change));
        return 0;
    }

    mutable std::mutex mutex_;
    std::condition_variable started_;
    bool ready_ = false;
    std::string failure_;
    std::vector<AccessibleChange> changes_;
    std::atomic<bool> stop_ = false;
    std::thread listener_;
};

} // namespace orvanto
