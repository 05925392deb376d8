#pragma once

// For tests only: a network manager of our own on the system bus (a TestBus
// made the system bus), answering the calls, properties and signals of
// NetworkManager that WiFiNetworks uses, with devices and access points set
// by the test. It runs on a connection and queue of its own.

#include "platform/session/BusCall.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/session/WiFiNetworks.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvanto {

class TestNetworkManager {
public:
    static constexpr std::uint32_t ethernet = 1;
    static constexpr std::uint32_t wifi = 2;

    TestNetworkManager() {
        bus_->sync([this](sd_bus* bus) {
            if (!bus) return;
            sd_bus_add_object_vtable(bus, nullptr, rootPath, service, rootTable(), this);
            running_ = sd_bus_request_name(bus, service, 0) >= 0;
        });
    }

    // The connection goes first, and with it the name and every object.
    ~TestNetworkManager() { bus_.reset(); }

    TestNetworkManager(const TestNetworkManager&) = delete;
    TestNetworkManager& operator=(const TestNetworkManager&) = delete;

    bool running() const { return running_; }

    void addDevice(const std::string& name, std::uint32_t type = wifi) {
        bus_->sync([&](sd_bus* bus) {
            auto device = std::make_unique<Device>();
            device->name = name;
            device->type = type;
            device->path = "/org/freedesktop/NetworkManager/Devices/" + std::to_string(++objects_);
            device->slots.push_back(add(bus, device->path, deviceInterface, deviceTable(), device.get()));
            if (type == wifi)
                device->slots.push_back(
                    add(bus, device->path, wirelessInterface, wirelessTable(), device.get()));
            sd_bus_emit_signal(bus, rootPath, service, "DeviceAdded", "o", device->path.c_str());
            devices_.push_back(std::move(device));
        });
    }

    void removeDevice(const std::string& name) {
        bus_->sync([&](sd_bus* bus) {
            for (auto at = devices_.begin(); at != devices_.end(); ++at) {
                if ((*at)->name != name) continue;
                const std::string path = (*at)->path;
                devices_.erase(at);
                sd_bus_emit_signal(bus, rootPath, service, "DeviceRemoved", "o", path.c_str());
                return;
            }
        });
    }

    // The device joins a new access point (a new object, as NetworkManager
    // makes one per access point it sees).
    void join(const std::string& name, const WiFiNetworks::AccessPoint& point) {
        bus_->sync([&](sd_bus* bus) {
            Device* device = find(name);
            if (!device) return;
            auto joined = std::make_unique<AccessPoint>();
            joined->point = point;
            joined->path = "/org/freedesktop/NetworkManager/AccessPoint/" + std::to_string(++objects_);
            joined->slot = add(bus, joined->path, accessPointInterface, accessPointTable(), joined.get());
            device->joined = std::move(joined);
            sd_bus_emit_properties_changed(bus, device->path.c_str(), wirelessInterface, "ActiveAccessPoint",
                                           nullptr);
        });
    }

    void leave(const std::string& name) {
        bus_->sync([&](sd_bus* bus) {
            Device* device = find(name);
            if (!device || !device->joined) return;
            device->joined.reset();
            sd_bus_emit_properties_changed(bus, device->path.c_str(), wirelessInterface, "ActiveAccessPoint",
                                           nullptr);
        });
    }

    // What access points announce many times a minute.
    void setStrength(const std::string& name, std::uint8_t strength) {
        bus_->sync([&](sd_bus* bus) {
            Device* device = find(name);
            if (!device || !device->joined) return;
            device->joined->strength = strength;
            sd_bus_emit_properties_changed(bus, device->joined->path.c_str(), accessPointInterface,
                                           "Strength", nullptr);
        });
    }

private:
    static constexpr const char* service = "org.freedesktop.NetworkManager";
    static constexpr const char* rootPath = "/org/freedesktop/NetworkManager";
    static constexpr const char* deviceInterface = "org.freedesktop.NetworkManager.Device";
    static constexpr const char* wirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
    static constexpr const char* accessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";

    struct AccessPoint {
        WiFiNetworks::AccessPoint point;
        std::uint8_t strength = 70;
        std::string path;
        BusCall::Slot slot;
    };

    struct Device {
        std::string name;
        std::uint32_t type = wifi;
        std::string path;
        std::unique_ptr<AccessPoint> joined;
        std::vector<BusCall::Slot> slots;
    };

    static BusCall::Slot add(sd_bus* bus, const std::string& path, const char* interface,
                             const sd_bus_vtable* table, void* userdata) {
        sd_bus_slot* slot = nullptr;
        sd_bus_add_object_vtable(bus, &slot, path.c_str(), interface, table, userdata);
        return BusCall::Slot(slot);
    }

    Device* find(const std::string& name) {
        for (auto& device : devices_)
            if (device->name == name) return device.get();
        return nullptr;
    }

    static int getDevices(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto* self = static_cast<TestNetworkManager*>(userdata);
        sd_bus_message* reply = nullptr;
        if (const int r = sd_bus_message_new_method_return(call, &reply); r < 0) return r;
        BusCall::Message owned(reply);
        sd_bus_message_open_container(reply, 'a', "o");
        for (const auto& device : self->devices_)
            sd_bus_message_append_basic(reply, 'o', device->path.c_str());
        sd_bus_message_close_container(reply);
        return sd_bus_send(nullptr, reply, nullptr);
    }

    static int getInterface(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                            void* userdata, sd_bus_error*) {
        return sd_bus_message_append(reply, "s", static_cast<Device*>(userdata)->name.c_str());
    }

    static int getDeviceType(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                             void* userdata, sd_bus_error*) {
        return sd_bus_message_append(reply, "u", static_cast<Device*>(userdata)->type);
    }

    static int getActiveAccessPoint(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                                    void* userdata, sd_bus_error*) {
        const auto& joined = static_cast<Device*>(userdata)->joined;
        return sd_bus_message_append(reply, "o", joined ? joined->path.c_str() : "/");
    }

    static int getSsid(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
        const auto& ssid = static_cast<AccessPoint*>(userdata)->point.ssid;
        return sd_bus_message_append_array(reply, 'y', ssid.data(), ssid.size());
    }

    static int getFlags(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                        void* userdata, sd_bus_error*) {
        const auto& point = static_cast<AccessPoint*>(userdata)->point;
        const std::string name = property;
        return sd_bus_message_append(reply, "u",
                                     name == "Flags"      ? point.flags
                                     : name == "WpaFlags" ? point.wpaFlags
                                                          : point.rsnFlags);
    }

    static int getStrength(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                           void* userdata, sd_bus_error*) {
        return sd_bus_message_append(reply, "y", static_cast<AccessPoint*>(userdata)->strength);
    }

    static const sd_bus_vtable* rootTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("GetDevices", "", "ao", &getDevices, 0),
            SD_BUS_SIGNAL("DeviceAdded", "o", 0),
            SD_BUS_SIGNAL("DeviceRemoved", "o", 0),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    static const sd_bus_vtable* deviceTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Interface", "s", &getInterface, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_PROPERTY("DeviceType", "u", &getDeviceType, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    static const sd_bus_vtable* wirelessTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("ActiveAccessPoint", "o", &getActiveAccessPoint, 0,
                            SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    static const sd_bus_vtable* accessPointTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Ssid", "ay", &getSsid, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_PROPERTY("Flags", "u", &getFlags, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_PROPERTY("WpaFlags", "u", &getFlags, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_PROPERTY("RsnFlags", "u", &getFlags, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_PROPERTY("Strength", "y", &getStrength, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    // On the connection's queue only once it runs.
    std::vector<std::unique_ptr<Device>> devices_;
    int objects_ = 0;
    bool running_ = false;
    std::shared_ptr<BusConnection> bus_ = BusConnection::open(BusConnection::Kind::system);
};

} // namespace orvanto
