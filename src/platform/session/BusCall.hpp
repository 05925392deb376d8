#pragma once

// sd-bus helpers of this folder, for work that runs on a BusConnection's
// queue. Not for other folders: they see the session layer's interfaces.

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace orvanto::BusCall {

struct SlotRelease {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
// A match or an object registration; releasing it removes it.
using Slot = std::unique_ptr<sd_bus_slot, SlotRelease>;

struct MessageRelease {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageRelease>;

// The error of one call, freed with it.
class Error {
public:
    Error() = default;
    ~Error() { sd_bus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;

    sd_bus_error* get() { return &error_; }
    bool is(const char* name) const { return sd_bus_error_has_name(&error_, name); }
    // The service's own words when it sent an error, else the errno's.
    std::string text(int negativeErrno) const {
        if (sd_bus_error_is_set(&error_))
            return std::string(error_.name) + (error_.message ? std::string(": ") + error_.message : "");
        return std::strerror(-negativeErrno);
    }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// Installs `handler` for a match rule; an empty slot when it cannot.
inline Slot match(sd_bus* bus, const std::string& rule, sd_bus_message_handler_t handler, void* userdata) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match(bus, &slot, rule.c_str(), handler, userdata) < 0) return nullptr;
    return Slot(slot);
}

// The rule for one signal of one service; `path` may be a namespace.
inline std::string signalRule(const std::string& sender, const std::string& pathKey, const std::string& path,
                              const std::string& interface, const std::string& member) {
    return "type='signal',sender='" + sender + "'," + pathKey + "='" + path + "',interface='" + interface +
           "',member='" + member + "'";
}

// The rule for the bus telling that `name` got or lost its owner.
inline std::string ownerRule(const std::string& name) {
    return signalRule("org.freedesktop.DBus", "path", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameOwnerChanged") +
           ",arg0='" + name + "'";
}

// The signal sd-bus delivers when the connection ends.
// What a NameOwnerChanged signal of ownerRule() says: true when the name has
// an owner now, false when it went away, none for a message that does not read.
inline std::optional<bool> ownerNow(sd_bus_message* message) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return std::nullopt;
    return after && *after;
}

inline std::string disconnectedRule() {
    return "type='signal',path='/org/freedesktop/DBus/Local',interface='org.freedesktop.DBus.Local',"
           "member='Disconnected'";
}

// A property's value of a basic type ('b', 'u', 's', 'o'); none when the call
// or the read fails, with the reason in `error`.
template <class T>
std::optional<T> property(sd_bus* bus, const char* service, const char* path, const char* interface,
                          const char* name, char type, Error& error) {
    sd_bus_message* reply = nullptr;
    const char signature[] = {type, '\0'};
    int r = sd_bus_get_property(bus, service, path, interface, name, error.get(), &reply, signature);
    if (r < 0) return std::nullopt;
    Message owned(reply);
    if constexpr (std::is_same_v<T, std::string>) {
        const char* text = nullptr;
        if (sd_bus_message_read_basic(reply, type, &text) < 0 || !text) return std::nullopt;
        return std::string(text);
    } else if constexpr (std::is_same_v<T, bool>) {
        int value = 0;
        if (sd_bus_message_read_basic(reply, type, &value) < 0) return std::nullopt;
        return value != 0;
    } else {
        T value{};
        if (sd_bus_message_read_basic(reply, type, &value) < 0) return std::nullopt;
        return value;
    }
}

// Reads a variant holding a boolean, at the message's read position.
inline std::optional<bool> readBoolVariant(sd_bus_message* message) {
    int value = 0;
    if (sd_bus_message_read(message, "v", "b", &value) < 0) return std::nullopt;
    return value != 0;
}

} // namespace orvanto::BusCall
