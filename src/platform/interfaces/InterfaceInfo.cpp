#include "platform/interfaces/InterfaceInfo.hpp"

#include "platform/machine/KeyValueFile.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <system_error>

#include <arpa/inet.h>
#include <climits>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {

namespace {

namespace fs = std::filesystem;

// Link types from <linux/if_arp.h>.
constexpr long arphrdEther = 1;
constexpr long arphrdPpp = 512;
constexpr long arphrdTunnel = 768;
constexpr long arphrdTunnel6 = 769;
constexpr long arphrdLoopback = 772;
constexpr long arphrdSit = 776;
constexpr long arphrdIpGre = 778;
constexpr long arphrdIeee80211 = 801;
constexpr long arphrdIeee80211Prism = 802;
constexpr long arphrdIeee80211Radiotap = 803;
constexpr long arphrdIp6Gre = 823;
constexpr long arphrdNone = 65534;

// tun_flags of a tun/tap device (<linux/if_tun.h>).
constexpr long iffTun = 0x0001;
constexpr long iffTap = 0x0002;

constexpr std::array tunnelPrefixes{"tun", "wg", "ppp", "ipsec", "utun"};
// Links that exist only inside this host: containers, virtual machines and
// their bridges. Two hosts running Docker both hold 172.17.0.1, so such an
// address must never pass for a link between them.
constexpr std::array virtualPrefixes{"docker", "veth", "virbr", "br-", "vnet", "tap", "vboxnet", "vmnet",
                                     "lxcbr", "lxdbr", "cni", "flannel", "cali", "podman", "cilium"};

bool startsWithAny(std::string_view name, const auto& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

// Decimal, or hexadecimal with "0x" (tun_flags).
std::optional<long> numberIn(const fs::path& file) {
    auto line = firstLine(file);
    if (!line)
        return std::nullopt;
    std::string_view text = *line;
    int base = 10;
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
        base = 16;
    }
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end == text.data())
        return std::nullopt;
    return value;
}

std::string driverOf(const fs::path& folder) {
    std::error_code error;
    auto target = fs::read_symlink(folder / "device" / "driver", error);
    return error ? std::string{} : target.filename().string();
}

// Whether a software link of the kernel stands on a physical device: itself,
// or through the links below it (a bridge's ports, a bond's members, the card
// under a VLAN), which sysfs lists as lower_<name>.
bool standsOnHardware(const fs::path& device, int depth = 0) {
    std::error_code error;
    if (fs::exists(device / "device", error))
        return true;
    // The kernel allows no cycles; the bound only guards against a strange tree.
    if (depth == 8)
        return false;
    for (fs::directory_iterator it(device, error), end; !error && it != end; it.increment(error)) {
        if (!it->path().filename().string().starts_with("lower_"))
            continue;
        std::error_code resolved;
        const fs::path lower = fs::canonical(it->path(), resolved);
        if (!resolved && standsOnHardware(lower, depth + 1))
            return true;
    }
    return false;
}

// A link that the kernel keeps among its virtual devices (a bridge, bond,
// VLAN, dummy, VXLAN, IPVS device...) and under which no physical device
// sits carries no wire to another machine.
bool onlyInThisHost(const fs::path& folder) {
    std::error_code error;
    const fs::path device = fs::canonical(folder, error);
    if (error || device.string().find("/devices/virtual/") == std::string::npos)
        return false;
    return !standsOnHardware(device);
}

InterfaceInfo::Kind kindIn(const fs::path& folder, const std::string& name) {
    using Kind = InterfaceInfo::Kind;
    std::error_code error;
    const long type = numberIn(folder / "type").value_or(-1);
    const std::optional<long> tunFlags = numberIn(folder / "tun_flags");

    if (type == arphrdLoopback)
        return Kind::loopback;
    if (driverOf(folder) == "thunderbolt-net" || name.starts_with("thunderbolt"))
        return Kind::thunderbolt;
    if (fs::exists(folder / "wireless", error) || fs::exists(folder / "phy80211", error) ||
        type == arphrdIeee80211 || type == arphrdIeee80211Prism || type == arphrdIeee80211Radiotap)
        return Kind::wifi;
    if (type == arphrdPpp || type == arphrdTunnel || type == arphrdTunnel6 || type == arphrdSit ||
        type == arphrdIpGre || type == arphrdIp6Gre || type == arphrdNone ||
        (tunFlags && (*tunFlags & iffTun)) || startsWithAny(name, tunnelPrefixes))
        return Kind::tunnel;
    if ((tunFlags && (*tunFlags & iffTap)) || startsWithAny(name, virtualPrefixes) || onlyInThisHost(folder))
        return Kind::virtualLink;
    if (type == arphrdEther && fs::exists(folder / "device", error))
        return Kind::ethernet;
    return Kind::other;
}

struct Socket {
    int fd;
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

InterfaceInfo::InterfaceInfo(std::filesystem::path sysClassNet, AddressSource addresses, MtuSource mtu)
    : sysClassNet_(std::move(sysClassNet)), addresses_(std::move(addresses)), mtu_(std::move(mtu)) {}

const InterfaceInfo& InterfaceInfo::system() {
    static const InterfaceInfo info("/sys/class/net", &InterfaceInfo::systemAddresses, &InterfaceInfo::systemMtu);
    return info;
}

std::vector<InterfaceInfo::Interface> InterfaceInfo::interfaces() const {
    struct Entry {
        long index;
        Interface interface;
    };
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(sysClassNet_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        entries.push_back({numberIn(it->path() / "ifindex").value_or(0), {name, kindIn(it->path(), name)}});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.index != b.index ? a.index < b.index : a.interface.name < b.interface.name;
    });
    std::vector<Interface> list;
    list.reserve(entries.size());
    for (auto& entry : entries)
        list.push_back(std::move(entry.interface));
    return list;
}

std::optional<InterfaceInfo::Kind> InterfaceInfo::kind(const std::string& name) const {
    std::error_code error;
    // A name is one path component; anything else is not an interface.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::nullopt;
    const fs::path folder = sysClassNet_ / name;
    if (!fs::is_directory(folder, error))
        return std::nullopt;
    return kindIn(folder, name);
}

std::optional<std::vector<InterfaceInfo::Address>> InterfaceInfo::addresses() const {
    return addresses_ ? addresses_() : std::nullopt;
}

std::optional<int> InterfaceInfo::mtu(const std::string& name) const {
    return mtu_ ? mtu_(name) : std::nullopt;
}

std::optional<std::vector<InterfaceInfo::Address>> InterfaceInfo::systemAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<Address> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name)
            continue;
        Address address{entry->ifa_name, entry->ifa_flags, std::nullopt};
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            char text[INET_ADDRSTRLEN] = {};
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                address.ipv4 = text;
        }
        addresses.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return addresses;
}

std::optional<int> InterfaceInfo::systemMtu(const std::string& name) {
    ifreq request{};
    if (name.size() >= sizeof request.ifr_name)
        return std::nullopt;
    Socket socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return std::nullopt;
    name.copy(request.ifr_name, name.size());
    if (::ioctl(socket.fd, SIOCGIFMTU, &request) != 0 || request.ifr_mtu <= 0)
        return std::nullopt;
    return request.ifr_mtu;
}

std::string InterfaceInfo::computerName(const std::filesystem::path& machineInfo) {
    if (auto name = KeyValueFile::value(machineInfo, "PRETTY_HOSTNAME"))
        return *name;
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    return host;
}

} // namespace orvanto
