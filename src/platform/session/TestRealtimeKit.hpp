#pragma once

// For tests only: an rtkit of our own on the system bus (a TestBus made the
// system bus), with the two properties and the call RealtimeKit uses, and a
// record of the threads it was asked for. It runs on a connection and queue
// of its own.

#include "platform/session/BusCall.hpp"
#include "platform/session/BusConnection.hpp"

#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orvanto {

class TestRealtimeKit {
public:
    struct Richiesta {
        std::uint64_t thread;
        std::uint32_t priorita;
    };

    TestRealtimeKit(std::int32_t priorita, std::int64_t tempoMassimo) : priorita_(priorita), tempo_(tempoMassimo) {
        bus_->sync([this](sd_bus* bus) {
            if (!bus) return;
            sd_bus_add_object_vtable(bus, nullptr, path, service, table(), this);
            running_ = sd_bus_request_name(bus, service, 0) >= 0;
        });
    }

    ~TestRealtimeKit() { bus_.reset(); }

    TestRealtimeKit(const TestRealtimeKit&) = delete;
    TestRealtimeKit& operator=(const TestRealtimeKit&) = delete;

    bool running() const { return running_; }

    // The requests made so far, once there are `quante` or `limite` has passed.
    std::vector<Richiesta> richieste(std::size_t quante, std::chrono::milliseconds limite) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limite, [&] { return richieste_.size() >= quante; });
        return richieste_;
    }

private:
    static constexpr const char* service = "org.freedesktop.RealtimeKit1";
    static constexpr const char* path = "/org/freedesktop/RealtimeKit1";

    static int rendiReale(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestRealtimeKit*>(userdata);
        std::uint64_t thread = 0;
        std::uint32_t priorita = 0;
        if (const int r = sd_bus_message_read(call, "tu", &thread, &priorita); r < 0) return r;
        {
            std::lock_guard lock(self->mutex_);
            self->richieste_.push_back({thread, priorita});
        }
        self->cv_.notify_all();
        return sd_bus_reply_method_return(call, "");
    }

    static int leggiPriorita(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                             sd_bus_error*) {
        return sd_bus_message_append(reply, "i", static_cast<TestRealtimeKit*>(userdata)->priorita_);
    }

    static int leggiTempo(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                          sd_bus_error*) {
        return sd_bus_message_append(reply, "x", static_cast<TestRealtimeKit*>(userdata)->tempo_);
    }

    static const sd_bus_vtable* table() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("MakeThreadRealtime", "tu", "", &rendiReale, 0),
            SD_BUS_PROPERTY("MaxRealtimePriority", "i", &leggiPriorita, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("RTTimeUSecMax", "x", &leggiTempo, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    const std::int32_t priorita_;
    const std::int64_t tempo_;
    bool running_ = false;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Richiesta> richieste_;
    std::shared_ptr<BusConnection> bus_ = BusConnection::open(BusConnection::Kind::system);
};

} // namespace orvanto
