#pragma once

// For tests only: the desktop's notification server on the session bus
// (DBUS_SESSION_BUS_ADDRESS), recording what each Notify carries. Link
// orvanto_notifications_testing.

#include "platform/session/BusConnection.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvanto {

// org.freedesktop.Notifications as a desktop offers it, recording each Notify.
class TestNotifications {
public:
    struct Chiamata {
        std::string app, icona, titolo, corpo;
        std::uint32_t sostituisce = 99;
        std::vector<std::string> azioni;
        std::int32_t scadenza = 0;
    };

    TestNotifications() {
        bus_->sync([this](sd_bus* bus) {
            if (!bus) return;
            sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                     tabella(), this);
            attivo_ = sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) >= 0;
        });
    }
    ~TestNotifications() { bus_.reset(); }
    bool attivo() const { return attivo_; }
    std::vector<Chiamata> chiamate() {
        std::lock_guard lock(mutex_);
        return chiamate_;
    }

private:
    static int notify(sd_bus_message* m, void* dati, sd_bus_error*) {
        auto* self = static_cast<TestNotifications*>(dati);
        const char *app = nullptr, *icona = nullptr, *titolo = nullptr, *corpo = nullptr;
        Chiamata c;
        char** azioni = nullptr;
        if (sd_bus_message_read(m, "susss", &app, &c.sostituisce, &icona, &titolo, &corpo) < 0 ||
            sd_bus_message_read_strv(m, &azioni) < 0 || sd_bus_message_skip(m, "a{sv}") < 0 ||
            sd_bus_message_read(m, "i", &c.scadenza) < 0)
            return -EINVAL;
        c.app = app;
        c.icona = icona;
        c.titolo = titolo;
        c.corpo = corpo;
        for (char** a = azioni; a && *a; ++a) {
            c.azioni.emplace_back(*a);
            std::free(*a);
        }
        std::free(azioni);
        std::lock_guard lock(self->mutex_);
        self->chiamate_.push_back(c);
        return sd_bus_reply_method_return(m, "u", static_cast<std::uint32_t>(self->chiamate_.size()));
    }
    static const sd_bus_vtable* tabella() {
        static const sd_bus_vtable t[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &notify, 0),
            SD_BUS_VTABLE_END,
        };
        return t;
    }

    std::shared_ptr<BusConnection> bus_ = BusConnection::open(BusConnection::Kind::session);
    bool attivo_ = false;
    std::mutex mutex_;
    std::vector<Chiamata> chiamate_;
};

} // namespace orvanto
