#pragma once

// For tests only: reads the windows of one side's applications as assistive
// technology does, over that side's accessibility bus. The side's session bus
// names the accessibility bus (org.a11y.Bus.GetAddress); the registry's root
// lists the applications, and each node gives its name, role, states and
// extents in screen coordinates. One sd-bus connection per reader, so two
// sides are read apart in one process (libatspi keeps one bus per process).
// Links libsystemd.

#include "support/PaintedFrames.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <systemd/sd-bus.h>
#include <thread>
#include <vector>

namespace orvanto {

// What a node of the tree reports.
struct AccessibleNode {
    // The roles tests look for, as the accessibility bus numbers them.
    enum Role : std::uint32_t {
        checkBox = 7,
        comboBox = 11,
        dialog = 16,
        filler = 20,
        frame = 23,
        label = 29,
        listItem = 32,
        pushButton = 43,
        radioButton = 44,
        slider = 51,
        spinButton = 52,
        toggleButton = 62,
        application = 75,
    };
    // State bits, as the accessibility bus numbers them.
    static constexpr int enabledState = 8;
    static constexpr int focusedState = 12;
    static constexpr int selectedState = 23;
    static constexpr int showingState = 25;

    std::string bus, path; // where the node answers
    std::string name;
    std::uint32_t role = 0;
    std::uint64_t states = 0;
    PixelRect extents; // on the screen
    int depth = 0;     // applications are 1, their windows 2

    bool showing() const { return (states >> showingState) & 1u; }
    bool focused() const { return (states >> focusedState) & 1u; }
    bool enabled() const { return (states >> enabledState) & 1u; }
    bool selected() const { return (states >> selectedState) & 1u; }
    // Whether a user acts on it: it needs a name to be found by.
    bool control() const {
        for (const Role r : {checkBox, comboBox, pushButton, radioButton, slider, spinButton, toggleButton})
            if (role == r) return true;
        return false;
    }
    int centreX() const { return extents.x + extents.width / 2; }
    int centreY() const { return extents.y + extents.height / 2; }
};

class AccessibilityReader {
  public:
    using Clock = std::chrono::steady_clock;

    // `sessionBus`: the side's session bus address. The bus launcher may
    // still be starting: its address is asked until `limit`.
    explicit AccessibilityReader(const std::string& sessionBus,
                                 Clock::duration limit = std::chrono::seconds(10)) {
        bus_ = openAccessibilityBus(sessionBus, limit, failure_);
    }
    ~AccessibilityReader() { sd_bus_flush_close_unref(bus_); }
    AccessibilityReader(const AccessibilityReader&) = delete;
    AccessibilityReader& operator=(const AccessibilityReader&) = delete;

    // A connection of its own to the accessibility bus that `sessionBus`
    // names; null, with `failure` said, when there is none within `limit`.
    static sd_bus* openAccessibilityBus(const std::string& sessionBus, Clock::duration limit,
                                        std::string& failure) {
        sd_bus* session = open(sessionBus);
        if (!session) {
            failure = "the session bus " + sessionBus + " cannot be reached";
            return nullptr;
        }
        std::string address;
        const auto end = Clock::now() + limit;
        while (address.empty()) {
            sd_bus_message* reply = nullptr;
            if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                   nullptr, &reply, "") >= 0) {
                const char* text = nullptr;
                if (sd_bus_message_read(reply, "s", &text) >= 0 && text) address = text;
            }
            sd_bus_message_unref(reply);
            if (!address.empty() || Clock::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        sd_bus_flush_close_unref(session);
        if (address.empty()) {
            failure = "no accessibility bus is named on " + sessionBus;
            return nullptr;
        }
        sd_bus* bus = open(address);
        if (!bus) failure = "the accessibility bus " + address + " cannot be reached";
        return bus;
    }

    bool connected() const { return bus_ != nullptr; }

    // The whole text a node holds (its Text interface: a text view's
    // content, which its name does not carry); empty when it has none.
    std::string text(const AccessibleNode& node) {
        std::string text;
        sd_bus_message* reply = nullptr;
        if (bus_ && sd_bus_call_method(bus_, node.bus.c_str(), node.path.c_str(), "org.a11y.atspi.Text", "GetText",
                                       nullptr, &reply, "ii", 0, -1) >= 0) {
            const char* read = nullptr;
            if (sd_bus_message_read(reply, "s", &read) >= 0 && read) text = read;
        }
        sd_bus_message_unref(reply);
        return text;
    }
    const std::string& failure() const { return failure_; }

    // Every node now, in the order of the tree, from the applications down.
    // A node that goes while it is read is left out with what is under it.
    std::vector<AccessibleNode> nodes() {
        std::vector<AccessibleNode> found;
        for (const auto& [bus, path] : applications())
            walk(bus, path, 1, found);
        return found;
    }

    // The first node that satisfies `wanted`, once one does within `limit`.
    std::optional<AccessibleNode> waitFor(const std::function<bool(const AccessibleNode&)>& wanted,
                                          Clock::duration limit) {
        return lookUntil(limit, [&]() -> std::optional<AccessibleNode> {
            for (const auto& node : nodes())
                if (wanted(node)) return node;
            return std::nullopt;
        });
    }
    // A showing node with this name and role. Each look stops at the first
    // such node and reads nothing under a node that is not showing: a whole
    // tree read under load can outlast a control that shows for seconds.
    std::optional<AccessibleNode> waitFor(const std::string& name, std::uint32_t role,
                                          Clock::duration limit) {
        const auto wanted = [&](const AccessibleNode& n) {
            return n.name == name && n.role == role && n.showing();
        };
        return lookUntil(limit, [&]() -> std::optional<AccessibleNode> {
            for (const auto& [bus, path] : applications())
                if (auto node = firstShowing(bus, path, 1, wanted)) return node;
            return std::nullopt;
        });
    }

    // Each showing top-level window titled `title` (every one, for an empty
    // title), with what shows under it, itself first. Nothing is read under a
    // hidden node or another window: under load a whole tree's read can
    // outlast the seconds a question waits for its answer.
    std::vector<std::vector<AccessibleNode>> windows(const std::string& title) {
        std::vector<std::vector<AccessibleNode>> found;
        for (const auto& [bus, path] : applications())
            for (const auto& [windowBus, windowPath] : children(bus, path)) {
                std::vector<AccessibleNode> window;
                if (!read(windowBus, windowPath, 2, window) || !window.front().showing() ||
                    (!title.empty() && window.front().name != title))
                    continue;
                for (const auto& [childBus, childPath] : children(windowBus, windowPath))
                    walkShowing(childBus, childPath, 3, window);
                found.push_back(std::move(window));
            }
        return found;
    }

    // The node at the same place read again, without what is under it; none
    // once it has gone.
    std::optional<AccessibleNode> reread(const AccessibleNode& node) {
        std::vector<AccessibleNode> found;
        read(node.bus, node.path, node.depth, found);
        if (found.empty()) return std::nullopt;
        return found.front();
    }

    // The node read again until it holds still, its window perhaps still
    // sliding into place, or `limit` has passed; as given once it has gone.
    AccessibleNode still(const AccessibleNode& node, Clock::duration limit = std::chrono::seconds(2)) {
        AccessibleNode now = node;
        const auto end = Clock::now() + limit;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto again = reread(now);
            if (!again) return now;
            const bool held = again->extents == now.extents;
            now = *again;
            if (held || Clock::now() >= end) return now;
        }
    }

    // The digits that showing one-digit boxes inside `within` show, left to
    // right by their extents (the order of the tree is not the screen's). A
    // box's own label, named as the box, is the same digit, not another.
    static std::string digits(const std::vector<AccessibleNode>& nodes, const PixelRect& within) {
        const auto digit = [&](const AccessibleNode& n) {
            return n.showing() && n.name.size() == 1 && n.name[0] >= '0' && n.name[0] <= '9' &&
                   n.extents.width > 0 && n.extents.x >= within.x && n.extents.y >= within.y &&
                   n.extents.x + n.extents.width <= within.x + within.width &&
                   n.extents.y + n.extents.height <= within.y + within.height;
        };
        std::vector<std::pair<int, char>> boxes;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const AccessibleNode& n = nodes[i];
            const bool insideItsBox = i > 0 && digit(nodes[i - 1]) && nodes[i - 1].depth < n.depth &&
                                      nodes[i - 1].name == n.name;
            if (digit(n) && !insideItsBox) boxes.emplace_back(n.extents.x, n.name[0]);
        }
        std::sort(boxes.begin(), boxes.end());
        std::string text;
        for (const auto& box : boxes)
            text += box.second;
        return text;
    }

    // The tree as text, one node a line, for a failure's record.
    std::string dump() {
        std::ostringstream text;
        for (const auto& n : nodes())
            text << std::string(static_cast<std::size_t>(n.depth) * 2, ' ') << "role " << n.role << " \""
                 << n.name << "\" " << n.extents.x << "," << n.extents.y << " " << n.extents.width << "x"
                 << n.extents.height << (n.showing() ? " showing" : "") << "\n";
        return text.str();
    }

  private:
    // A client connection to the bus at `address`, calls bounded in time.
    static sd_bus* open(const std::string& address) {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return nullptr;
        if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_set_method_call_timeout(bus, 3'000'000) < 0 || sd_bus_start(bus) < 0) {
            sd_bus_flush_close_unref(bus);
            return nullptr;
        }
        return bus;
    }

    // Calls `member` of `interface` on a node; the reply, or null.
    sd_bus_message* call(const std::string& bus, const std::string& path, const char* interface,
                         const char* member, const char* types = "", std::uint32_t argument = 0) {
        sd_bus_message* reply = nullptr;
        const int r = *types ? sd_bus_call_method(bus_, bus.c_str(), path.c_str(), interface, member, nullptr,
                                                  &reply, types, argument)
                             : sd_bus_call_method(bus_, bus.c_str(), path.c_str(), interface, member, nullptr,
                                                  &reply, "");
        return r < 0 ? nullptr : reply;
    }

    std::vector<std::pair<std::string, std::string>> children(const std::string& bus,
                                                              const std::string& path) {
        std::vector<std::pair<std::string, std::string>> found;
        sd_bus_message* reply = call(bus, path, "org.a11y.atspi.Accessible", "GetChildren");
        if (reply && sd_bus_message_enter_container(reply, 'a', "(so)") >= 0) {
            const char* name = nullptr;
            const char* object = nullptr;
            while (sd_bus_message_read(reply, "(so)", &name, &object) > 0)
                found.emplace_back(name, object);
        }
        sd_bus_message_unref(reply);
        return found;
    }

    void walk(const std::string& bus, const std::string& path, int depth,
              std::vector<AccessibleNode>& found) {
        if (!read(bus, path, depth, found)) return;
        for (const auto& [childBus, childPath] : children(bus, path))
            walk(childBus, childPath, depth + 1, found);
    }

    // As walk, without what is under a node that is not showing.
    void walkShowing(const std::string& bus, const std::string& path, int depth,
                     std::vector<AccessibleNode>& found) {
        if (!read(bus, path, depth, found) || !found.back().showing()) return;
        for (const auto& [childBus, childPath] : children(bus, path))
            walkShowing(childBus, childPath, depth + 1, found);
    }

    // What `look` finds, looking again every 100 ms until `limit` has passed.
    static std::optional<AccessibleNode> lookUntil(Clock::duration limit,
                                                   const std::function<std::optional<AccessibleNode>()>& look) {
        const auto end = Clock::now() + limit;
        for (;;) {
            if (auto node = look()) return node;
            if (Clock::now() >= end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // The applications the registry lists; none without a bus.
    std::vector<std::pair<std::string, std::string>> applications() {
        if (!bus_) return {};
        return children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root");
    }

    // The first node from here down that `wanted` takes, in the order of the
    // tree, among showing ones: what is under a hidden node is hidden too.
    // Applications have no such state, so their windows are always read.
    std::optional<AccessibleNode> firstShowing(const std::string& bus, const std::string& path, int depth,
                                               const std::function<bool(const AccessibleNode&)>& wanted) {
        std::vector<AccessibleNode> found;
        if (!read(bus, path, depth, found)) return std::nullopt;
        if (wanted(found.front())) return found.front();
        if (depth > 1 && !found.front().showing()) return std::nullopt;
        for (const auto& [childBus, childPath] : children(bus, path))
            if (auto node = firstShowing(childBus, childPath, depth + 1, wanted)) return node;
        return std::nullopt;
    }

    // Appends what one node reports; false when it does not answer.
    bool read(const std::string& bus, const std::string& path, int depth,
              std::vector<AccessibleNode>& found) {
        AccessibleNode node;
        node.bus = bus;
        node.path = path;
        node.depth = depth;
        char* name = nullptr;
        if (sd_bus_get_property_string(bus_, bus.c_str(), path.c_str(), "org.a11y.atspi.Accessible", "Name",
                                       nullptr, &name) < 0)
            return false;
        node.name = name ? name : "";
        std::free(name);
        if (sd_bus_message* reply = call(bus, path, "org.a11y.atspi.Accessible", "GetRole")) {
            sd_bus_message_read(reply, "u", &node.role);
            sd_bus_message_unref(reply);
        }
        if (sd_bus_message* reply = call(bus, path, "org.a11y.atspi.Accessible", "GetState")) {
            if (sd_bus_message_enter_container(reply, 'a', "u") >= 0) {
                std::uint32_t word = 0;
                for (int shift = 0; shift < 64 && sd_bus_message_read(reply, "u", &word) > 0; shift += 32)
                    node.states |= static_cast<std::uint64_t>(word) << shift;
            }
            sd_bus_message_unref(reply);
        }
        // Applications have no extents; every other node answers in screen coordinates (0).
        if (sd_bus_message* reply = call(bus, path, "org.a11y.atspi.Component", "GetExtents", "u", 0)) {
            sd_bus_message_read(reply, "(iiii)", &node.extents.x, &node.extents.y, &node.extents.width,
                                &node.extents.height);
            sd_bus_message_unref(reply);
        }
        found.push_back(node);
        return true;
    }

    sd_bus* bus_ = nullptr;
    std::string failure_;
};

} // namespace orvanto
