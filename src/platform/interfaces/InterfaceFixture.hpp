#pragma once

// Test helper: a fixture tree in the shape of /sys/class/net, with an address
// list and MTUs given in place of getifaddrs and SIOCGIFMTU.

#include "platform/interfaces/InterfaceInfo.hpp"

#include "support/TemporaryFolder.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <net/if.h>

namespace orvanto {

class InterfaceFixture {
public:
    struct Link {
        std::string name;
        long type = 1;               // ARPHRD_ETHER
        bool physical = true;        // has a device/ link
        std::string driver;          // device/driver target name
        bool wireless = false;
        std::optional<long> tunFlags;
    };
    static Link hardware(std::string name, std::string driver, long type = 1) {
        return {std::move(name), type, true, std::move(driver), false, std::nullopt};
    }
    static Link wireless(std::string name) { return {std::move(name), 1, true, "iwlwifi", true, std::nullopt}; }
    // Links without a device, among the kernel's virtual devices: bridges,
    // bonds, VLANs, veth, tun/tap, loopback.
    static Link software(std::string name, long type = 1, std::optional<long> tunFlags = std::nullopt) {
        return {std::move(name), type, false, {}, false, tunFlags};
    }

    const std::filesystem::path& root() const { return folder_.path(); }

    // Adds the interface's folder where sysfs keeps it (a physical device's
    // folder, or devices/virtual/net for a software link) and its entry in
    // the list; its index is its position of addition.
    void link(const Link& link) {
        const auto folder = link.physical ? root() / "devices" / "pci0000:00" / ("0000:00:" + std::to_string(index_ + 1))
                                                / "net" / link.name
                                          : root() / "devices" / "virtual" / "net" / link.name;
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(root() / "class-net");
        std::filesystem::create_directory_symlink(folder, root() / "class-net" / link.name);
        write(folder / "type", std::to_string(link.type));
        write(folder / "ifindex", std::to_string(++index_));
        if (link.physical) {
            std::filesystem::create_directories(folder / "device");
            if (!link.driver.empty())
                std::filesystem::create_symlink("../../../drivers/" + link.driver, folder / "device" / "driver");
        }
        if (link.wireless)
            std::filesystem::create_directories(folder / "wireless");
        if (link.tunFlags) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%04lx", *link.tunFlags);
            write(folder / "tun_flags", text);
        }
    }

    // The kernel's link from an upper device to one under it (a bridge's
    // port, a bond's member, the card under a VLAN).
    void lower(const std::string& upper, const std::string& under) {
        const auto upperFolder = std::filesystem::canonical(root() / "class-net" / upper);
        std::filesystem::create_directory_symlink(std::filesystem::canonical(root() / "class-net" / under),
                                                  upperFolder / ("lower_" + under));
    }

    // An address entry; an interface that is up and running unless told.
    void address(std::string name, std::optional<std::string> ipv4, unsigned flags = IFF_UP | IFF_RUNNING) {
        addresses_.push_back({std::move(name), flags, std::move(ipv4)});
    }
    void mtu(const std::string& name, int value) { mtus_[name] = value; }
    void failAddresses() { addressesFail_ = true; }

    InterfaceInfo info() const {
        std::filesystem::create_directories(root() / "class-net");
        auto addresses = addressesFail_ ? std::nullopt
                                        : std::optional<std::vector<InterfaceInfo::Address>>(addresses_);
        auto mtus = mtus_;
        return InterfaceInfo(
            root() / "class-net", [addresses] { return addresses; },
            [mtus](const std::string& name) -> std::optional<int> {
                auto it = mtus.find(name);
                return it == mtus.end() ? std::nullopt : std::optional<int>(it->second);
            });
    }

    // The address list as it is at each reading, for code that watches the
    // interfaces while the test plugs and unplugs them.
    void plug(const std::string& name, const std::string& ipv4) {
        const std::lock_guard locked(live_->mutex);
        live_->addresses.push_back({name, IFF_UP | IFF_RUNNING, ipv4});
    }
    void unplug(const std::string& name) {
        const std::lock_guard locked(live_->mutex);
        std::erase_if(live_->addresses, [&](const InterfaceInfo::Address& a) { return a.name == name; });
    }
    InterfaceInfo liveInfo() const {
        std::filesystem::create_directories(root() / "class-net");
        return InterfaceInfo(
            root() / "class-net",
            [live = live_] {
                const std::lock_guard locked(live->mutex);
                return std::optional(live->addresses);
            },
            [](const std::string&) { return std::optional<int>(); });
    }

private:
    struct Live {
        std::mutex mutex;
        std::vector<InterfaceInfo::Address> addresses;
    };

    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file) << text << '\n';
    }

    TemporaryFolder folder_;
    long index_ = 0;
    std::vector<InterfaceInfo::Address> addresses_;
    std::map<std::string, int> mtus_;
    bool addressesFail_ = false;
    std::shared_ptr<Live> live_ = std::make_shared<Live>();
};

} // namespace orvanto
