#include "platform/session/WiFiNetworks.hpp"

#include "platform/log/Log.hpp"
#include "platform/session/BusCall.hpp"
#include "platform/session/EventObservers.hpp"

#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>

namespace orvanto {
namespace {

using namespace BusCall;

constexpr const char* wifiTag = "NetworkManager";
constexpr const char* nmService = "org.freedesktop.NetworkManager";
constexpr const char* rootPath = "/org/freedesktop/NetworkManager";
constexpr const char* deviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr const char* wirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* accessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";
constexpr const char* nmPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr std::uint32_t wifiDeviceType = 2;

using Interfaces = std::map<std::string, WiFiNetworks::Interface>;

// The names of the properties a PropertiesChanged signal reports, whether
// with their values or only as changed; the read position is past the
// interface name.
std::set<std::string> changedNames(sd_bus_message* message) {
    std::set<std::string> names;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return names;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0 || sd_bus_message_skip(message, "v") < 0)
            return names;
        names.insert(name);
        if (sd_bus_message_exit_container(message) < 0) return names;
    }
    sd_bus_message_exit_container(message);
    char** invalidated = nullptr;
    if (sd_bus_message_read_strv(message, &invalidated) >= 0 && invalidated) {
        for (char** name = invalidated; *name; ++name) {
            names.insert(*name);
            std::free(*name);
        }
        std::free(invalidated);
    }
    return names;
}

bool anyOf(const std::set<std::string>& names, std::initializer_list<const char*> wanted) {
    for (const char* name : wanted)
        if (names.count(name)) return true;
    return false;
}

// What the bus side knows and tells; its handlers run on the bus queue.
struct WiFiCore {
    std::optional<WiFiNetworks::Interface> interface(const std::string& name) {
        std::lock_guard lock(mutex);
        const auto found = interfaces.find(name);
        if (found == interfaces.end()) return std::nullopt;
        return found->second;
    }

    // Below, on the bus queue only.

    void start(sd_bus* bus) {
        if (!bus) return;
        ownerSlot = match(bus, ownerRule(nmService), &onOwnerChanged, this);
        addedSlot = match(bus, signalRule(nmService, "path", rootPath, nmService, "DeviceAdded"),
                          &onDevicesChanged, this);
        removedSlot = match(bus, signalRule(nmService, "path", rootPath, nmService, "DeviceRemoved"),
                            &onDevicesChanged, this);
        // Access points report their signal strength often: only changes of
        // the watched objects' relevant properties lead to a new reading.
        propertiesSlot = match(
            bus, signalRule(nmService, "path_namespace", rootPath, nmPropertiesInterface, "PropertiesChanged"),
            &onPropertiesChanged, this);
        lostSlot = match(bus, disconnectedRule(), &onDisconnected, this);
        refresh(bus);
    }

    void stop() {
        ownerSlot.reset();
        addedSlot.reset();
        removedSlot.reset();
        propertiesSlot.reset();
        lostSlot.reset();
    }

    // Reads every Wi-Fi device and the access point it has joined.
    void refresh(sd_bus* bus) {
        Error error;
        sd_bus_message* reply = nullptr;
        const int r =
            sd_bus_call_method(bus, nmService, rootPath, nmService, "GetDevices", error.get(), &reply, "");
        if (r < 0) {
            if (error.is(SD_BUS_ERROR_SERVICE_UNKNOWN) || error.is(SD_BUS_ERROR_NAME_HAS_NO_OWNER))
                tellOnce("NetworkManager is not on the system bus (" + error.text(r) +
                         "): Wi-Fi network names stay unknown");
            else
                tellOnce("NetworkManager did not list its devices (" + error.text(r) +
                         "): Wi-Fi network names stay unknown");
            forget();
            return;
        }
        Message owned(reply);
        std::vector<std::string> paths;
        if (sd_bus_message_enter_container(reply, 'a', "o") >= 0) {
            const char* path = nullptr;
            while (sd_bus_message_read_basic(reply, 'o', &path) > 0)
                paths.emplace_back(path);
        }

        Interfaces found;
        std::set<std::string> devices, accessPoints;
        for (const auto& path : paths) {
            Error failed;
            const auto type = property<std::uint32_t>(bus, nmService, path.c_str(), deviceInterface,
                                                      "DeviceType", 'u', failed);
            if (type != wifiDeviceType) continue;
            const auto name =
                property<std::string>(bus, nmService, path.c_str(), deviceInterface, "Interface", 's', failed);
            if (!name) continue;
            devices.insert(path);
            WiFiNetworks::Interface entry;
            const auto active = property<std::string>(bus, nmService, path.c_str(), wirelessInterface,
                                                      "ActiveAccessPoint", 'o', failed);
            if (active && *active != "/") {
                accessPoints.insert(*active);
                entry.joined = accessPoint(bus, *active);
            }
            found[*name] = entry;
        }
        devicePaths = std::move(devices);
        accessPointPaths = std::move(accessPoints);
        publish(std::move(found));
    }

    static std::optional<WiFiNetworks::AccessPoint> accessPoint(sd_bus* bus, const std::string& path) {
        Error error;
        sd_bus_message* reply = nullptr;
        if (sd_bus_get_property(bus, nmService, path.c_str(), accessPointInterface, "Ssid", error.get(), &reply,
                                "ay") < 0)
            return std::nullopt;
        Message owned(reply);
        const void* bytes = nullptr;
        std::size_t size = 0;
        if (sd_bus_message_read_array(reply, 'y', &bytes, &size) < 0) return std::nullopt;
        WiFiNetworks::AccessPoint point;
        point.ssid.assign(static_cast<const char*>(bytes), size);
        const auto flags =
            property<std::uint32_t>(bus, nmService, path.c_str(), accessPointInterface, "Flags", 'u', error);
        const auto wpa =
            property<std::uint32_t>(bus, nmService, path.c_str(), accessPointInterface, "WpaFlags", 'u', error);
        const auto rsn =
            property<std::uint32_t>(bus, nmService, path.c_str(), accessPointInterface, "RsnFlags", 'u', error);
        if (!flags || !wpa || !rsn) return std::nullopt;
        point.flags = *flags;
        point.wpaFlags = *wpa;
        point.rsnFlags = *rsn;
        return point;
    }

    void forget() {
        devicePaths.clear();
        accessPointPaths.clear();
        publish({});
    }

    void publish(Interfaces next) {
        {
            std::lock_guard lock(mutex);
            if (interfaces == next) return;
            interfaces = std::move(next);
        }
        observers.post([](const std::function<void()>& changed) {
            if (changed) changed();
        });
    }

    // Whatever keeps the networks unknown is said once: a service that goes
    // away in the middle of a reading fails in more than one way.
    void tellOnce(const std::string& line) {
        if (told) return;
        told = true;
        Log::line(wifiTag, line);
    }

    static int onPropertiesChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* core = static_cast<WiFiCore*>(userdata);
        const char* path = sd_bus_message_get_path(message);
        const char* interface = nullptr;
        if (!path || sd_bus_message_read(message, "s", &interface) < 0) return 0;
        const bool device = core->devicePaths.count(path) != 0;
        const bool point = core->accessPointPaths.count(path) != 0;
        if (!device && !point) return 0;
        const auto names = changedNames(message);
        const bool relevant = (device && std::strcmp(interface, wirelessInterface) == 0 &&
                               anyOf(names, {"ActiveAccessPoint"})) ||
                              (device && std::strcmp(interface, deviceInterface) == 0 &&
                               anyOf(names, {"Interface", "DeviceType"})) ||
                              (point && std::strcmp(interface, accessPointInterface) == 0 &&
                               anyOf(names, {"Ssid", "Flags", "WpaFlags", "RsnFlags"}));
        if (relevant) core->refresh(sd_bus_message_get_bus(message));
        return 0;
    }

    static int onDevicesChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
        static_cast<WiFiCore*>(userdata)->refresh(sd_bus_message_get_bus(message));
        return 0;
    }

    // NetworkManager started, restarted or went away.
    static int onOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* core = static_cast<WiFiCore*>(userdata);
        const auto owned = ownerNow(message);
        if (!owned) return 0;
        if (*owned) {
            core->refresh(sd_bus_message_get_bus(message));
        } else {
            core->tellOnce("NetworkManager left the system bus: Wi-Fi network names stay unknown");
            core->forget();
        }
        return 0;
    }

    static int onDisconnected(sd_bus_message*, void* userdata, sd_bus_error*) {
        static_cast<WiFiCore*>(userdata)->forget();
        return 0;
    }

    EventObservers<std::function<void()>, WiFiNetworks::Observation> observers;

    std::mutex mutex;
    Interfaces interfaces;

    Slot ownerSlot;
    Slot addedSlot;
    Slot removedSlot;
    Slot propertiesSlot;
    Slot lostSlot;
    std::set<std::string> devicePaths;
    std::set<std::string> accessPointPaths;
    bool told = false;
};

class NetworkManagerWiFi final : public WiFiNetworks {
public:
    explicit NetworkManagerWiFi(std::shared_ptr<BusConnection> bus)
        : bus_(std::move(bus)), core_(std::make_shared<WiFiCore>()) {
        bus_->async([core = core_](sd_bus* bus) { core->start(bus); });
    }

    // Once the matches are gone no handler can reach the core.
    ~NetworkManagerWiFi() override {
        bus_->sync([core = core_](sd_bus*) { core->stop(); });
    }

    std::optional<Interface> interface(const std::string& name) override { return core_->interface(name); }

    std::unique_ptr<Observation> observe(WorkQueue& queue, std::function<void()> changed) override {
        return core_->observers.add(queue, std::move(changed));
    }

private:
    std::shared_ptr<BusConnection> bus_;
    std::shared_ptr<WiFiCore> core_;
};

} // namespace

std::shared_ptr<WiFiNetworks> WiFiNetworks::networkManager(std::shared_ptr<BusConnection> bus) {
    return std::make_shared<NetworkManagerWiFi>(std::move(bus));
}

} // namespace orvanto
