#pragma once

// For tests only: the desktop's org.freedesktop.ScreenSaver on the session
// bus (DBUS_SESSION_BUS_ADDRESS), recording Inhibit and UnInhibit. Link
// orvanto_session_testing.

#include "platform/session/BusConnection.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvanto {

// org.freedesktop.ScreenSaver as a desktop offers it: Inhibit hands out
// cookies, UnInhibit takes them back.
class TestScreenSaver {
public:
    TestScreenSaver() {
        bus_->sync([this](sd_bus* bus) {
            if (!bus) return;
            sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                     table(), this);
            running_ = sd_bus_request_name(bus, "org.freedesktop.ScreenSaver", 0) >= 0;
        });
    }
    ~TestScreenSaver() { bus_.reset(); }
    bool running() const { return running_; }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    static int inhibit(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestScreenSaver*>(userdata);
        const char* app = nullptr;
        const char* why = nullptr;
        sd_bus_message_read(call, "ss", &app, &why);
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back(std::string("Inhibit ") + app + " " + why);
        return sd_bus_reply_method_return(call, "u", 41u);
    }
    static int uninhibit(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestScreenSaver*>(userdata);
        std::uint32_t cookie = 0;
        sd_bus_message_read(call, "u", &cookie);
        std::lock_guard lock(self->mutex_);
        self->calls_.push_back("UnInhibit " + std::to_string(cookie));
        return sd_bus_reply_method_return(call, "");
    }
    static const sd_bus_vtable* table() {
        static const sd_bus_vtable t[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ss", "u", &inhibit, 0),
            SD_BUS_METHOD("UnInhibit", "u", "", &uninhibit, 0),
            SD_BUS_VTABLE_END,
        };
        return t;
    }

    std::shared_ptr<BusConnection> bus_ = BusConnection::open(BusConnection::Kind::session);
    bool running_ = false;
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace orvanto
