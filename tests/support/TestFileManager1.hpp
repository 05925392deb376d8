#pragma once

// For tests only: a file manager of our own on the session bus (a TestBus
// made the session bus), answering org.freedesktop.FileManager1.ShowItems and
// recording the URIs it was asked to show. It runs on a connection and queue
// of its own.

#include "platform/session/BusConnection.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <systemd/sd-bus.h>
#include <vector>

namespace orvanto {

class TestFileManager1 {
  public:
    TestFileManager1() {
        bus_->sync([this](sd_bus* bus) {
            if (!bus) return;
            sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1", table(), this);
            running_ = sd_bus_request_name(bus, "org.freedesktop.FileManager1", 0) >= 0;
        });
    }
    ~TestFileManager1() { bus_.reset(); }
    TestFileManager1(const TestFileManager1&) = delete;
    TestFileManager1& operator=(const TestFileManager1&) = delete;

    bool running() const { return running_; }

    // The URIs of the ShowItems calls, once there are `quanti` or `limite` has passed.
    std::vector<std::string> mostrati(std::size_t quanti, std::chrono::milliseconds limite) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limite, [&] { return mostrati_.size() >= quanti; });
        return mostrati_;
    }

  private:
    static int showItems(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestFileManager1*>(userdata);
        if (const int r = sd_bus_message_enter_container(call, 'a', "s"); r < 0) return r;
        std::vector<std::string> uri;
        const char* testo = nullptr;
        while (sd_bus_message_read_basic(call, 's', &testo) > 0)
            uri.emplace_back(testo);
        {
            std::lock_guard lock(self->mutex_);
            self->mostrati_.insert(self->mostrati_.end(), uri.begin(), uri.end());
        }
        self->cv_.notify_all();
        return sd_bus_reply_method_return(call, "");
    }

    static const sd_bus_vtable* table() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ShowItems", "ass", "", &showItems, 0),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    bool running_ = false;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> mostrati_;
    std::shared_ptr<BusConnection> bus_ = BusConnection::open(BusConnection::Kind::session);
};

} // namespace orvanto
