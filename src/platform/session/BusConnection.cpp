#include "platform/session/BusConnection.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/log/Log.hpp"

#include <systemd/sd-bus.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvanto {
namespace {

constexpr const char* tag = "DBus";

// A call that waits for its answer holds up the connection's queue: a hung
// service may delay the other users of the bus by this much, no more.
constexpr std::uint64_t callTimeoutMicroseconds = 3'000'000;

std::string nameOf(BusConnection::Kind kind) {
    return kind == BusConnection::Kind::system ? "system" : "session";
}

std::string describe(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

// A value inside a bus address: bytes other than these few are written %XX.
std::string escapedInAddress(std::string_view value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string escaped;
    for (const unsigned char c : value) {
        if (std::isalnum(c) || std::strchr("-_/.\\*", c)) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += digits[c >> 4];
            escaped += digits[c & 0xf];
        }
    }
    return escaped;
}

} // namespace

struct BusConnection::Core {
    explicit Core(Kind kind)
        : kind(kind), queue(kind == Kind::system ? "orvanto.sysbus" : "orvanto.sessbus") {}

    // Below, on the queue only.

    void open() {
        sd_bus* opened = nullptr;
        const int r = kind == Kind::system ? sd_bus_open_system(&opened) : sd_bus_open_user(&opened);
        if (r < 0) {
            Log::line(tag, "The " + nameOf(kind) + " bus cannot be reached (" + describe(r) +
                               "); everything asked of it stays unknown");
            return;
        }
        sd_bus_set_method_call_timeout(opened, callTimeoutMicroseconds);
        // The source closes what it watches; sd-bus keeps its own descriptor.
        const int watched = ::fcntl(sd_bus_get_fd(opened), F_DUPFD_CLOEXEC, 0);
        if (watched < 0) {
            Log::line(tag, "The " + nameOf(kind) + " bus cannot be watched (" + describe(-errno) +
                               "); everything asked of it stays unknown");
            sd_bus_flush_close_unref(opened);
            return;
        }
        bus = opened;
        source.emplace(queue, watched, [this] { pump(); });
        // The greeting goes out before the bus has anything to read.
        pump();
    }

    void run(const Work& work) {
        work(bus);
        pump();
    }

    // Dispatches everything received: a call that waited for its answer may
    // have read other messages without the descriptor turning readable again.
    // Work run from inside a handler leaves that to the dispatch in progress
    // (sd-bus refuses to dispatch within a dispatch).
    void pump() {
        if (pumping) return;
        pumping = true;
        while (bus) {
            const int r = sd_bus_process(bus, nullptr);
            if (r < 0) {
                lose(r);
                break;
            }
            if (r == 0) break;
        }
        pumping = false;
        if (bus && sd_bus_is_ready(bus) > 0 && (sd_bus_get_events(bus) & POLLOUT)) {
            const int r = sd_bus_flush(bus);
            if (r < 0) lose(r);
        }
    }

    // sd-bus has already told the connection's matches ("Disconnected").
    void lose(int error) {
        Log::line(tag, "The " + nameOf(kind) + " bus connection was lost (" + describe(error) +
                           "); everything asked of it stays unknown");
        close();
    }

    void close() {
        source.reset();
        if (bus) sd_bus_flush_close_unref(bus);
        bus = nullptr;
    }

    const Kind kind;
    sd_bus* bus = nullptr;
    bool pumping = false;
    std::optional<ReadSource> source;
    // Declared last, destroyed first: its thread ends before what it uses.
    DispatchQueue queue;
};

BusConnection::BusConnection(Kind kind) : core_(std::make_shared<Core>(kind)) {
    core_->queue.async([core = core_] { core->open(); });
}

BusConnection::~BusConnection() {
    sync([core = core_.get()](sd_bus*) { core->close(); });
}

std::shared_ptr<BusConnection> BusConnection::open(Kind kind) {
    return std::shared_ptr<BusConnection>(new BusConnection(kind));
}

std::shared_ptr<BusConnection> BusConnection::system() {
    static const std::shared_ptr<BusConnection> connection = open(Kind::system);
    return connection;
}

std::shared_ptr<BusConnection> BusConnection::session() {
    static const std::shared_ptr<BusConnection> connection = open(Kind::session);
    return connection;
}

void BusConnection::keepToGivenSessionBus() {
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given && *given) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder =
        runtime && *runtime ? std::string(runtime) : "/run/user/" + std::to_string(::getuid());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + escapedInAddress(folder + "/bus")).c_str(), 1);
}

void BusConnection::async(Work work) {
    core_->queue.async([core = core_, work = std::move(work)] { core->run(work); });
}

void BusConnection::sync(const Work& work) {
    if (core_->queue.isCurrent()) return core_->run(work);
    core_->queue.sync([&] { core_->run(work); });
}

} // namespace orvanto
