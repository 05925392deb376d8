#pragma once

#include "platform/discovery/TxtRecord.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// DNS-SD services on the local network: publish one with a TXT record,
// browse a service type, resolve what a browse found.
//
// Every event is posted to the work queue the directory was made with (the
// main queue in the application) and never runs once the handle it belongs
// to is destroyed: destroying a handle is how a publication, browse or
// resolution stops. Handles are used and destroyed on that queue's thread.
// Only IPv4 is looked at.
class ServiceDirectory {
public:
    // Error codes are Avahi's (negative numbers); `message` says them in words.
    struct Failure {
        int code = 0;
        std::string message;
        bool operator==(const Failure&) const = default;
    };
    static Failure failure(int code);
    // The failure says that the daemon behind the directory is not running
    // (never started, stopped, or gone with the bus), not that a request was bad.
    static bool daemonAbsent(const Failure& failure);

    struct FoundService {
        std::string name;
        std::string type;
        std::string domain;
        bool operator==(const FoundService&) const = default;
    };

    struct ResolvedService {
        FoundService service;
        std::string host;
        std::vector<std::string> addresses; // dotted IPv4
        std::uint16_t port = 0;
        // None stands for an answer without TXT data, apart from a record
        // that is present but has no items.
        std::optional<TxtRecord> txt;
    };

    struct PublishEvents {
        // The service is registered under `name`: the asked one, or after a
        // name collision the new name it was renamed to. Comes again after
        // every re-registration (a rename, a restart of the daemon).
        std::function<void(const std::string& name)> published;
        std::function<void(const Failure&)> failed;
    };

    class Publication {
    public:
        virtual ~Publication() = default;
        // Replaces the TXT record of the published service in place. False,
        // with the old record kept, when the record cannot be written whole
        // (an item over 255 bytes) or the service refuses it.
        virtual bool updateTxt(const TxtRecord& txt) = 0;
        // The name last reported through `published` (the asked one before).
        virtual std::string name() const = 0;
    };

    // One `found` per service however many interfaces report it, and one
    // `removed` when the last of them loses it. `offline` comes with why
    // while the directory cannot browse at all (its daemon is not running;
    // what it had found was removed first), and with none once it browses
    // again; the browse itself stays wanted across it.
    struct BrowseEvents {
        std::function<void(const FoundService&)> found;
        std::function<void(const FoundService&)> removed;
        std::function<void(const Failure&)> failed;
        std::function<void(const std::optional<Failure>& why)> offline;
    };

    class Browse {
    public:
        virtual ~Browse() = default;
    };

    // `resolved` comes once; while the handle lives the service's TXT
    // record is watched and every change comes through `txtUpdated`, and a
    // new port comes through `resolved` again: a service registered anew
    // under its name before its old records expired is never removed.
    // `failed` comes instead of `resolved` when the time-out passes first
    // or the lookup fails; nothing follows it.
    struct ResolveEvents {
        std::function<void(const ResolvedService&)> resolved;
        std::function<void(const std::optional<TxtRecord>&)> txtUpdated;
        std::function<void(const Failure&)> failed;
    };

    class Resolution {
    public:
        virtual ~Resolution() = default;
    };

    virtual ~ServiceDirectory() = default;

    // `type` is like "_orvanto-screen._tcp"; the domain is "local".
    virtual std::unique_ptr<Publication> publish(const std::string& type, const std::string& name,
                                                 std::uint16_t port, const TxtRecord& txt,
                                                 PublishEvents events) = 0;
    virtual std::unique_ptr<Browse> browse(const std::string& type, BrowseEvents events) = 0;
    virtual std::unique_ptr<Resolution> resolve(const FoundService& service, std::chrono::milliseconds timeout,
                                                ResolveEvents events) = 0;
};

} // namespace orvanto
