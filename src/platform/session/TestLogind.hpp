#pragma once

// For tests only: a login manager of our own on the system bus (a TestBus
// made the system bus), answering the calls, properties and signals of
// systemd-logind that LoginSession uses, with sessions and answers set by the
// test. It runs on a connection and queue of its own.

#include "platform/session/BusCall.hpp"
#include "platform/session/BusConnection.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace orvanto {

class TestLogind {
public:
    struct Session {
        std::string id;
        bool locked = false;
        bool active = true;
        bool idle = false;
    };

    struct Options {
        std::vector<Session> sessions{{"c1"}};
        // The session GetSessionByPID answers for any process; none when empty.
        std::string byPid = "c1";
        // The user's display session; none when empty.
        std::string display = "c1";
    };

    // One Inhibit call that was granted.
    struct Inhibitor {
        std::string what, who, why, mode;
    };

    TestLogind() : TestLogind(Options()) {}

    explicit TestLogind(Options options) : options_(std::move(options)) {
        for (const auto& session : options_.sessions)
            sessions_.push_back(std::make_unique<Session>(session));
        bus_->sync([this](sd_bus* bus) {
            if (!bus) return;
            sd_bus_add_object_vtable(bus, nullptr, managerPath, managerInterface, managerTable(), this);
            sd_bus_add_object_vtable(bus, nullptr, userPath().c_str(), "org.freedesktop.login1.User",
                                     userTable(), this);
            for (auto& session : sessions_)
                sd_bus_add_object_vtable(bus, nullptr, pathOf(session->id).c_str(), sessionInterface,
                                         sessionTable(), session.get());
            running_ = sd_bus_request_name(bus, "org.freedesktop.login1", 0) >= 0;
        });
    }

    // The connection goes first, and with it the name and every object.
    ~TestLogind() {
        bus_.reset();
        for (int fd : readEnds_)
            ::close(fd);
    }

    TestLogind(const TestLogind&) = delete;
    TestLogind& operator=(const TestLogind&) = delete;

    bool running() const { return running_; }

    void setLocked(const std::string& id, bool locked) { change(id, "LockedHint", &Session::locked, locked); }
    void setActive(const std::string& id, bool active) { change(id, "Active", &Session::active, active); }
    void setIdle(const std::string& id, bool idle) { change(id, "IdleHint", &Session::idle, idle); }

    void prepareForSleep(bool starting) {
        bus_->sync([starting](sd_bus* bus) {
            sd_bus_emit_signal(bus, managerPath, managerInterface, "PrepareForSleep", "b", starting ? 1 : 0);
        });
    }

    // What `loginctl lock-session` makes logind send.
    void requestLock(const std::string& id) {
        bus_->sync(
            [&](sd_bus* bus) { sd_bus_emit_signal(bus, pathOf(id).c_str(), sessionInterface, "Lock", ""); });
    }

    void refuseInhibitors(bool refuse) {
        bus_->sync([this, refuse](sd_bus*) { refuse_ = refuse; });
    }

    std::vector<Inhibitor> inhibitors() {
        std::vector<Inhibitor> copy;
        bus_->sync([&](sd_bus*) { copy = inhibitors_; });
        return copy;
    }

    // Whether every holder of inhibitor `index` has let it go within
    // `timeout`, as logind learns it: its end of the pipe closes.
    bool released(std::size_t index, std::chrono::milliseconds timeout) {
        int fd = -1;
        bus_->sync([&](sd_bus*) { fd = index < readEnds_.size() ? readEnds_[index] : -1; });
        if (fd < 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd watched{fd, POLLIN, 0};
            const int polled = ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (polled < 0 && errno == EINTR) continue;
            return polled > 0 && (watched.revents & POLLHUP);
        }
    }

private:
    static constexpr const char* managerPath = "/org/freedesktop/login1";
    static constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
    static constexpr const char* sessionInterface = "org.freedesktop.login1.Session";

    static std::string pathOf(const std::string& id) { return "/org/freedesktop/login1/session/" + id; }
    static std::string userPath() { return "/org/freedesktop/login1/user/_" + std::to_string(::getuid()); }

    void change(const std::string& id, const char* property, bool Session::*field, bool value) {
        bus_->sync([&](sd_bus* bus) {
            for (auto& session : sessions_) {
                if (session->id != id) continue;
                (*session).*field = value;
                sd_bus_emit_properties_changed(bus, pathOf(id).c_str(), sessionInterface, property, nullptr);
            }
        });
    }

    const Session* find(const std::string& id) const {
        for (const auto& session : sessions_)
            if (session->id == id) return session.get();
        return nullptr;
    }

    static int replyPath(sd_bus_message* call, const TestLogind* self, const std::string& id,
                         const char* errorName, sd_bus_error* error) {
        if (id.empty() || !self->find(id)) return sd_bus_error_set_const(error, errorName, "no such session");
        return sd_bus_reply_method_return(call, "o", pathOf(id).c_str());
    }

    static int getSession(sd_bus_message* call, void* userdata, sd_bus_error* error) {
        const char* id = nullptr;
        if (const int r = sd_bus_message_read(call, "s", &id); r < 0) return r;
        return replyPath(call, static_cast<TestLogind*>(userdata), id, "org.freedesktop.login1.NoSuchSession",
                         error);
    }

    static int getSessionByPid(sd_bus_message* call, void* userdata, sd_bus_error* error) {
        std::uint32_t pid = 0;
        if (const int r = sd_bus_message_read(call, "u", &pid); r < 0) return r;
        auto* self = static_cast<TestLogind*>(userdata);
        return replyPath(call, self, self->options_.byPid, "org.freedesktop.login1.NoSessionForPID", error);
    }

    static int getUser(sd_bus_message* call, void*, sd_bus_error* error) {
        std::uint32_t uid = 0;
        if (const int r = sd_bus_message_read(call, "u", &uid); r < 0) return r;
        if (uid != ::getuid())
            return sd_bus_error_set_const(error, "org.freedesktop.login1.NoSuchUser", "no such user");
        return sd_bus_reply_method_return(call, "o", userPath().c_str());
    }

    static int inhibit(sd_bus_message* call, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<TestLogind*>(userdata);
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        if (const int r = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode); r < 0) return r;
        if (self->refuse_)
            return sd_bus_error_set_const(error, SD_BUS_ERROR_ACCESS_DENIED, "Permission denied");
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) < 0) return -errno;
        self->inhibitors_.push_back({what, who, why, mode});
        self->readEnds_.push_back(ends[0]);
        // The message carries a copy of the descriptor.
        const int r = sd_bus_reply_method_return(call, "h", ends[1]);
        ::close(ends[1]);
        return r;
    }

    static int getDisplay(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                          void* userdata, sd_bus_error*) {
        const auto& display = static_cast<TestLogind*>(userdata)->options_.display;
        return sd_bus_message_append(reply, "(so)", display.c_str(),
                                     display.empty() ? "/" : pathOf(display).c_str());
    }

    static int getId(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
        return sd_bus_message_append(reply, "s", static_cast<Session*>(userdata)->id.c_str());
    }

    static int getLocked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void* userdata, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", static_cast<Session*>(userdata)->locked ? 1 : 0);
    }

    static int getActive(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                         void* userdata, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", static_cast<Session*>(userdata)->active ? 1 : 0);
    }

    static int getIdle(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
        return sd_bus_message_append(reply, "b", static_cast<Session*>(userdata)->idle ? 1 : 0);
    }

    static const sd_bus_vtable* managerTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("GetSession", "s", "o", &getSession, 0),
            SD_BUS_METHOD("GetSessionByPID", "u", "o", &getSessionByPid, 0),
            SD_BUS_METHOD("GetUser", "u", "o", &getUser, 0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", &inhibit, 0),
            SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    static const sd_bus_vtable* userTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Display", "(so)", &getDisplay, 0, 0),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    static const sd_bus_vtable* sessionTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Id", "s", &getId, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("Active", "b", &getActive, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_PROPERTY("LockedHint", "b", &getLocked, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_PROPERTY("IdleHint", "b", &getIdle, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_SIGNAL("Lock", "", 0),
            SD_BUS_VTABLE_END,
        };
        return table;
    }

    Options options_;
    // Below, on the connection's queue only once it runs.
    std::vector<std::unique_ptr<Session>> sessions_;
    std::vector<Inhibitor> inhibitors_;
    std::vector<int> readEnds_;
    bool refuse_ = false;
    bool running_ = false;
    std::shared_ptr<BusConnection> bus_ = BusConnection::open(BusConnection::Kind::system);
};

} // namespace orvanto
