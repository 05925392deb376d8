#pragma once

#include <functional>
#include <memory>

typedef struct sd_bus sd_bus;

namespace orvanto {

// One connection to a D-Bus bus, served on a serial queue of its own. sd-bus
// is not thread-safe, so the connection is touched only on that queue: in the
// work handed to async() and sync(), and in the handlers that work installs,
// which run there as messages arrive. Work should be short: a call that waits
// for an answer holds up every other user of the connection (calls time out
// after a few seconds).
//
// The bus is opened by the first item on the queue. When it cannot be
// reached, or once the connection is lost, this is logged once and work
// receives no bus (nullptr) from then on.
class BusConnection {
public:
    enum class Kind { system, session };
    using Work = std::function<void(sd_bus* bus)>;

    // The bus named by DBUS_SYSTEM_BUS_ADDRESS or DBUS_SESSION_BUS_ADDRESS,
    // else the bus at its standard place.
    static std::shared_ptr<BusConnection> open(Kind kind);
    // One connection of each kind for the whole process, opened on first use.
    static std::shared_ptr<BusConnection> system();
    static std::shared_ptr<BusConnection> session();

    // Keeps this process, and what it starts, to the session bus it was
    // given. With DBUS_SESSION_BUS_ADDRESS unset, libdbus (Qt's) and GIO go
    // on from the user's bus socket to starting a bus of their own through
    // dbus-launch, which outlives us; pointing the variable at that socket's
    // place ($XDG_RUNTIME_DIR/bus, else /run/user/<uid>/bus) keeps the bus
    // the session has and, without one, fails at once. Call it before any
    // other thread starts: it changes the environment.
    static void keepToGivenSessionBus();

    // Runs the work already queued, then closes the connection.
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    void async(Work work);
    // Runs `work` on the queue and waits for it; on the queue itself it runs
    // at once.
    void sync(const Work& work);

private:
    explicit BusConnection(Kind kind);

    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace orvanto
