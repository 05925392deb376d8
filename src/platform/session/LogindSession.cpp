#include "platform/session/LoginSession.hpp"

#include "platform/dispatch/WorkQueue.hpp"
#include "platform/log/Log.hpp"
#include "platform/session/BusCall.hpp"
#include "platform/session/EventObservers.hpp"

#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace BusCall;

constexpr const char* logindTag = "Session";
constexpr const char* service = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";
constexpr const char* userInterface = "org.freedesktop.login1.User";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

const char* nameOf(LoginSession::Inhibit what) {
    return what == LoginSession::Inhibit::idle ? "idle" : "sleep";
}

const char* modeOf(LoginSession::Inhibit what) {
    return what == LoginSession::Inhibit::sleepDelay ? "delay" : "block";
}

bool absent(const Error& error) {
    return error.is(SD_BUS_ERROR_SERVICE_UNKNOWN) || error.is(SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

// What the bus side knows and tells; its handlers run on the bus queue.
struct Core {
    explicit Core(std::string sessionId) : sessionId(std::move(sessionId)) {}

    LoginSession::State current() {
        std::lock_guard lock(mutex);
        return state;
    }

    // Below, on the bus queue only.

    void start(sd_bus* bus) {
        if (!bus) return;
        ownerSlot = match(bus, ownerRule(service), &onOwnerChanged, this);
        sleepSlot = match(bus, signalRule(service, "path", managerPath, managerInterface, "PrepareForSleep"),
                          &onPrepareForSleep, this);
        lostSlot = match(bus, disconnectedRule(), &onDisconnected, this);
        resolve(bus);
    }

    void stop() {
        ownerSlot.reset();
        sleepSlot.reset();
        lostSlot.reset();
        propertiesSlot.reset();
        lockSlot.reset();
    }

    void resolve(sd_bus* bus) {
        propertiesSlot.reset();
        lockSlot.reset();
        Error error;
        const auto path = findSession(bus, error);
        if (!path) {
            if (absent(error))
                tellOnce("logind is not on the system bus (" + error.text(-ENOENT) +
                         "): screen lock and presence stay unknown");
            else
                tellOnce("No login session found for this process (" + error.text(-ENOENT) +
                         "): screen lock and presence stay unknown");
            publish({});
            return;
        }
        // Watched before it is read, so that no change falls in between.
        propertiesSlot = match(bus,
                               signalRule(service, "path", *path, propertiesInterface, "PropertiesChanged") +
                                   ",arg0='" + sessionInterface + "'",
                               &onPropertiesChanged, this);
        lockSlot = match(bus, signalRule(service, "path", *path, sessionInterface, "Lock"), &onLock, this);
        sessionPath = *path;
        readState(bus);
    }

    // XDG_SESSION_ID's session, else this process's, else the user's display
    // session. A login manager that is not there ends the search at once.
    std::optional<std::string> findSession(sd_bus* bus, Error& error) {
        if (!sessionId.empty()) {
            Error failed;
            if (auto path = pathOf(bus, "GetSession", failed, "s", sessionId.c_str())) return path;
            if (absent(failed)) return failSearch(failed, error);
        }
        {
            Error failed;
            if (auto path =
                    pathOf(bus, "GetSessionByPID", failed, "u", static_cast<std::uint32_t>(::getpid())))
                return path;
            if (absent(failed)) return failSearch(failed, error);
        }
        const auto user = pathOf(bus, "GetUser", error, "u", static_cast<std::uint32_t>(::getuid()));
        if (!user) return std::nullopt;
        sd_bus_message* reply = nullptr;
        if (sd_bus_get_property(bus, service, user->c_str(), userInterface, "Display", error.get(), &reply,
                                "(so)") < 0)
            return std::nullopt;
        Message owned(reply);
        const char* id = nullptr;
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "(so)", &id, &path) < 0 || !path || std::strcmp(path, "/") == 0) {
            sd_bus_error_set_const(error.get(), SD_BUS_ERROR_FAILED, "the user has no display session");
            return std::nullopt;
        }
        return std::string(path);
    }

    static std::optional<std::string> failSearch(Error& from, Error& to) {
        sd_bus_error_copy(to.get(), from.get());
        return std::nullopt;
    }

    template <class Argument>
    static std::optional<std::string> pathOf(sd_bus* bus, const char* method, Error& error,
                                             const char* signature, Argument argument) {
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, service, managerPath, managerInterface, method, error.get(), &reply,
                               signature, argument) < 0)
            return std::nullopt;
        Message owned(reply);
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "o", &path) < 0 || !path) return std::nullopt;
        return std::string(path);
    }

    void readState(sd_bus* bus) {
        Error lockedError, activeError, idleError;
        LoginSession::State read;
        read.locked = property<bool>(bus, service, sessionPath.c_str(), sessionInterface, "LockedHint", 'b',
                                     lockedError);
        read.active =
            property<bool>(bus, service, sessionPath.c_str(), sessionInterface, "Active", 'b', activeError);
        read.idle =
            property<bool>(bus, service, sessionPath.c_str(), sessionInterface, "IdleHint", 'b', idleError);
        publish(read);
    }

    void publish(const LoginSession::State& next) {
        {
            std::lock_guard lock(mutex);
            if (state == next) return;
            state = next;
        }
        observers.post([next](const LoginSession::Events& events) {
            if (events.changed) events.changed(next);
        });
    }

    // Whatever keeps the session unknown is said once.
    void tellOnce(const std::string& line) {
        if (told) return;
        told = true;
        Log::line(logindTag, line);
    }

    static int onPropertiesChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* core = static_cast<Core*>(userdata);
        const char* interface = nullptr;
        if (sd_bus_message_read(message, "s", &interface) < 0 ||
            std::strcmp(interface, sessionInterface) != 0)
            return 0;
        LoginSession::State next = core->current();
        bool reread = false;
        if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char* name = nullptr;
            if (sd_bus_message_read(message, "s", &name) < 0) return 0;
            if (std::strcmp(name, "LockedHint") == 0)
                next.locked = readBoolVariant(message);
            else if (std::strcmp(name, "Active") == 0)
                next.active = readBoolVariant(message);
            else if (std::strcmp(name, "IdleHint") == 0)
                next.idle = readBoolVariant(message);
            else if (sd_bus_message_skip(message, "v") < 0)
                return 0;
            if (sd_bus_message_exit_container(message) < 0) return 0;
        }
        sd_bus_message_exit_container(message);
        // Properties that say only that they changed are read again.
        char** invalidated = nullptr;
        if (sd_bus_message_read_strv(message, &invalidated) >= 0 && invalidated) {
            for (char** name = invalidated; *name; ++name) {
                for (const char* watched : {"LockedHint", "Active", "IdleHint"})
                    reread = reread || std::strcmp(*name, watched) == 0;
                std::free(*name);
            }
            std::free(invalidated);
        }
        if (reread)
            core->readState(sd_bus_message_get_bus(message));
        else
            core->publish(next);
        return 0;
    }

    static int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* core = static_cast<Core*>(userdata);
        int starting = 0;
        if (sd_bus_message_read(message, "b", &starting) < 0) return 0;
        core->observers.post([starting](const LoginSession::Events& events) {
            const auto& handler = starting ? events.willSleep : events.didWake;
            if (handler) handler();
        });
        return 0;
    }

    static int onLock(sd_bus_message*, void* userdata, sd_bus_error*) {
        static_cast<Core*>(userdata)->observers.post([](const LoginSession::Events& events) {
            if (events.lockRequested) events.lockRequested();
        });
        return 0;
    }

    // logind started, restarted or went away: its sessions are new.
    static int onOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* core = static_cast<Core*>(userdata);
        const auto owned = ownerNow(message);
        if (!owned) return 0;
        if (*owned) {
            core->resolve(sd_bus_message_get_bus(message));
        } else {
            core->propertiesSlot.reset();
            core->lockSlot.reset();
            core->tellOnce("logind left the system bus: screen lock and presence stay unknown");
            core->publish({});
        }
        return 0;
    }

    static int onDisconnected(sd_bus_message*, void* userdata, sd_bus_error*) {
        auto* core = static_cast<Core*>(userdata);
        core->propertiesSlot.reset();
        core->lockSlot.reset();
        core->publish({});
        return 0;
    }

    const std::string sessionId;
    EventObservers<LoginSession::Events, LoginSession::Observation> observers;

    std::mutex mutex;
    LoginSession::State state;

    Slot ownerSlot;
    Slot sleepSlot;
    Slot lostSlot;
    Slot propertiesSlot;
    Slot lockSlot;
    std::string sessionPath;
    bool told = false;
};

// The descriptor logind handed out for one inhibitor, and whether its
// handle is gone; the answer is posted under the same lock that the handle's
// destruction takes, so it never reaches a queue after that.
struct Held {
    ~Held() {
        if (fd >= 0) ::close(fd);
    }
    std::mutex mutex;
    int fd = -1;
    bool released = false;
};

class HeldInhibitor final : public LoginSession::Inhibitor {
public:
    explicit HeldInhibitor(std::shared_ptr<Held> held) : held_(std::move(held)) {}
    ~HeldInhibitor() override {
        std::lock_guard lock(held_->mutex);
        held_->released = true;
        if (held_->fd >= 0) ::close(held_->fd);
        held_->fd = -1;
    }

private:
    std::shared_ptr<Held> held_;
};

class LogindSession final : public LoginSession {
public:
    LogindSession(std::shared_ptr<BusConnection> bus, std::string sessionId)
        : bus_(std::move(bus)), core_(std::make_shared<Core>(std::move(sessionId))) {
        bus_->async([core = core_](sd_bus* bus) { core->start(bus); });
    }

    // Once the matches are gone no handler can reach the core.
    ~LogindSession() override {
        bus_->sync([core = core_](sd_bus*) { core->stop(); });
    }

    State state() override { return core_->current(); }

    std::unique_ptr<Observation> observe(WorkQueue& queue, Events events) override {
        return core_->observers.add(queue, std::move(events));
    }

    std::unique_ptr<Inhibitor> inhibit(Inhibit what, std::string why, WorkQueue& queue,
                                       std::function<void(const InhibitOutcome&)> outcome) override {
        auto held = std::make_shared<Held>();
        bus_->async([held, what, why = std::move(why), &queue, outcome = std::move(outcome)](sd_bus* bus) {
            InhibitOutcome result;
            int fd = -1;
            if (!bus) {
                result.failure = "the system bus cannot be reached";
            } else {
                Error error;
                sd_bus_message* reply = nullptr;
                const int r =
                    sd_bus_call_method(bus, service, managerPath, managerInterface, "Inhibit", error.get(),
                                       &reply, "ssss", nameOf(what), "Orvanto", why.c_str(), modeOf(what));
                if (r < 0) {
                    result.failure = error.text(r);
                } else {
                    Message owned(reply);
                    int received = -1;
                    if (sd_bus_message_read(reply, "h", &received) < 0 || received < 0)
                        result.failure = "logind answered without a descriptor";
                    else if ((fd = ::fcntl(received, F_DUPFD_CLOEXEC, 3)) < 0)
                        result.failure = std::strerror(errno);
                }
            }
            result.taken = fd >= 0;
            std::lock_guard lock(held->mutex);
            if (held->released) {
                if (fd >= 0) ::close(fd);
                return;
            }
            held->fd = fd;
            queue.async([held, outcome, result] {
                bool released = false;
                {
                    std::lock_guard lock(held->mutex);
                    released = held->released;
                }
                if (!released && outcome) outcome(result);
            });
        });
        return std::make_unique<HeldInhibitor>(std::move(held));
    }

private:
    std::shared_ptr<BusConnection> bus_;
    std::shared_ptr<Core> core_;
};

} // namespace

std::shared_ptr<LoginSession> LoginSession::logind(std::shared_ptr<BusConnection> bus,
                                                   std::string sessionId) {
    return std::make_shared<LogindSession>(std::move(bus), std::move(sessionId));
}

} // namespace orvanto
