#include "platform/discovery/AvahiDirectory.hpp"

#include "platform/log/Log.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <type_traits>

namespace orvanto {

namespace {

constexpr const char* tag = "ServiceDirectory";

// Avahi calls from any thread but the poll's own go under the poll's lock;
// its callbacks already run holding it.
class PollLock {
public:
    explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
    ~PollLock() { avahi_threaded_poll_unlock(poll_); }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiThreadedPoll* poll_;
};

// The caller has checked with TxtRecord::wire() that every item fits, so
// Avahi never gets an item it would cut. Avahi writes a list last item
// first, so the items are added in record order to come out in that order.
AvahiStringList* toList(const TxtRecord& txt) {
    AvahiStringList* list = nullptr;
    for (const auto& item : txt.items) {
        const auto bytes = TxtRecord::itemBytes(item);
        list = avahi_string_list_add_arbitrary(list, bytes.data(), bytes.size());
    }
    return list;
}

// A resolved list already runs in wire order, unlike one that
// avahi_string_list_parse or avahi_string_list_add builds (last item first).
TxtRecord fromList(AvahiStringList* list) {
    std::vector<std::uint8_t> wire;
    for (AvahiStringList* at = list; at; at = avahi_string_list_get_next(at)) {
        // Items came off the wire behind one length byte each, so they fit.
        wire.push_back(static_cast<std::uint8_t>(avahi_string_list_get_size(at)));
        const auto* text = avahi_string_list_get_text(at);
        wire.insert(wire.end(), text, text + avahi_string_list_get_size(at));
    }
    return TxtRecord::fromWire(wire).value_or(TxtRecord{});
}

using Key = std::tuple<std::string, std::string, std::string>;

struct PublishEntry;
struct BrowseEntry;
struct ResolveEntry;

} // namespace

struct AvahiDirectory::Core {
    WorkQueue& target;
    AvahiThreadedPoll* poll = nullptr;
    // Below, only under the poll's lock.
    AvahiClient* client = nullptr;
    int clientError = AVAHI_OK;
    std::set<PublishEntry*> publications;
    std::set<BrowseEntry*> browses;
    std::set<ResolveEntry*> resolutions;

    explicit Core(WorkQueue& queue);
    ~Core();

    bool running() const { return client && avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING; }
    void connect();
    void stateChanged(AvahiClient* c, AvahiClientState state);
    void lost();
    void startAll();

    // Runs `work` on the target queue if `entry` is still wanted then.
    template <typename Owner, typename Work>
    void post(Owner* owner, Work work) {
        target.async([weak = owner->weak_from_this(), work = std::move(work)] {
            if (auto alive = std::static_pointer_cast<Owner>(weak.lock()); alive && !alive->over)
                work(*alive);
        });
    }
};

namespace {

struct Entry : std::enable_shared_from_this<Entry> {
    explicit Entry(AvahiDirectory::Core* c) : core(c) {}
    virtual ~Entry() = default;
    AvahiDirectory::Core* core;
    bool over = false; // on the target queue: nothing more is delivered
};

struct PublishEntry : Entry {
    using Entry::Entry;
    std::string type, name;
    std::uint16_t port = 0;
    TxtRecord txt;
    AvahiEntryGroup* group = nullptr;
    ServiceDirectory::PublishEvents events;
    std::string reported; // on the target queue

    void fail(int code) {
        core->post(this, [code](PublishEntry& e) {
            if (e.events.failed)
                e.events.failed(ServiceDirectory::failure(code));
        });
    }

    void start() {
        if (!group && !(group = avahi_entry_group_new(core->client, &PublishEntry::changed, this)))
            return fail(avahi_client_errno(core->client));
        if (!avahi_entry_group_is_empty(group))
            return;
        AvahiStringList* list = toList(txt);
        int result = AVAHI_OK;
        // A service of the same name on this host is refused at once rather
        // than reported as a collision later.
        for (int attempt = 0; attempt < 100; ++attempt) {
            result = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET,
                                                          AvahiPublishFlags(0), name.c_str(), type.c_str(),
                                                          nullptr, nullptr, port, list);
            if (result != AVAHI_ERR_COLLISION)
                break;
            rename();
        }
        avahi_string_list_free(list);
        if (result == AVAHI_OK)
            result = avahi_entry_group_commit(group);
        if (result != AVAHI_OK)
            fail(result);
    }

    void rename() {
        char* next = avahi_alternative_service_name(name.c_str());
        Log::line(tag, "Name \"" + name + "\" taken, renamed to \"" + next + "\"");
        name = next;
        avahi_free(next);
    }

    static void changed(AvahiEntryGroup* g, AvahiEntryGroupState state, void* data) {
        auto* self = static_cast<PublishEntry*>(data);
        self->group = g;
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            self->core->post(self, [name = self->name](PublishEntry& e) {
                e.reported = name;
                if (e.events.published)
                    e.events.published(name);
            });
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            self->rename();
            avahi_entry_group_reset(g);
            self->start();
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self->fail(avahi_client_errno(avahi_entry_group_get_client(g)));
            break;
        default:
            break;
        }
    }
};

struct BrowseEntry : Entry {
    using Entry::Entry;
    std::string type;
    AvahiServiceBrowser* browser = nullptr;
    // Interfaces on which each service is seen: Avahi reports per interface.
    std::map<Key, std::set<AvahiIfIndex>> seen;
    bool offline = false; // under the lock: the last word was that the daemon is away
    ServiceDirectory::BrowseEvents events;

    void start() {
        browser = avahi_service_browser_new(core->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, type.c_str(), nullptr,
                                            AvahiLookupFlags(0), &BrowseEntry::event, this);
        if (!browser)
            fail(avahi_client_errno(core->client));
    }

    void fail(int code) {
        core->post(this, [code](BrowseEntry& e) {
            if (e.events.failed)
                e.events.failed(ServiceDirectory::failure(code));
        });
    }

    void report(const Key& key, bool found) {
        ServiceDirectory::FoundService service{std::get<0>(key), std::get<1>(key), std::get<2>(key)};
        core->post(this, [service, found](BrowseEntry& e) {
            const auto& handler = found ? e.events.found : e.events.removed;
            if (handler)
                handler(service);
        });
    }

    // Tells once whether the daemon is away (with why) or back.
    void away(std::optional<int> code) {
        if (offline == code.has_value())
            return;
        offline = code.has_value();
        core->post(this, [code](BrowseEntry& e) {
            if (e.events.offline)
                e.events.offline(code ? std::optional(ServiceDirectory::failure(*code)) : std::nullopt);
        });
    }

    // The daemon is gone, and with it what it had seen.
    void forget() {
        browser = nullptr;
        for (const auto& [key, interfaces] : seen)
            report(key, false);
        seen.clear();
    }

    static void event(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                      const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
        auto* self = static_cast<BrowseEntry*>(data);
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            auto& interfaces = self->seen[Key{name, type, domain}];
            if (interfaces.insert(interface).second && interfaces.size() == 1)
                self->report(Key{name, type, domain}, true);
            break;
        }
        case AVAHI_BROWSER_REMOVE: {
            const Key key{name, type, domain};
            auto at = self->seen.find(key);
            if (at != self->seen.end() && at->second.erase(interface) && at->second.empty()) {
                self->seen.erase(at);
                self->report(key, false);
            }
            break;
        }
        case AVAHI_BROWSER_FAILURE:
            self->fail(avahi_client_errno(avahi_service_browser_get_client(b)));
            break;
        default:
            break;
        }
    }
};

struct ResolveEntry : Entry {
    using Entry::Entry;
    ServiceDirectory::FoundService service;
    AvahiServiceResolver* resolver = nullptr;
    bool answered = false; // under the lock: `resolved` was posted
    bool finished = false; // under the lock: never to be started again
    TxtRecord last;
    std::uint16_t lastPort = 0;
    ServiceDirectory::ResolveEvents events;
    bool delivered = false; // on the target queue: `resolved` ran

    void start() {
        resolver = avahi_service_resolver_new(core->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, service.name.c_str(),
                                              service.type.c_str(), service.domain.c_str(), AVAHI_PROTO_INET,
                                              AvahiLookupFlags(0), &ResolveEntry::event, this);
        if (!resolver)
            fail(avahi_client_errno(core->client));
    }

    void stop() {
        finished = true;
        if (resolver)
            avahi_service_resolver_free(resolver);
        resolver = nullptr;
    }

    void fail(int code) {
        stop();
        core->post(this, [code](ResolveEntry& e) {
            if (e.delivered)
                return;
            e.over = true;
            if (e.events.failed)
                e.events.failed(ServiceDirectory::failure(code));
        });
    }

    static void event(AvahiServiceResolver* r, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                      const char* name, const char* type, const char* domain, const char* host,
                      const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                      void* data) {
        auto* self = static_cast<ResolveEntry*>(data);
        self->resolver = r;
        if (event != AVAHI_RESOLVER_FOUND) {
            // After an answer the service's coming and going is the browse's to tell.
            if (!self->answered)
                self->fail(avahi_client_errno(avahi_service_resolver_get_client(r)));
            return;
        }
        TxtRecord record = fromList(txt);
        if (!self->answered || port != self->lastPort) {
            self->answered = true;
            ServiceDirectory::ResolvedService resolved;
            resolved.service = {name, type, domain};
            resolved.host = host ? host : "";
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            if (address && address->proto == AVAHI_PROTO_INET && avahi_address_snprint(text, sizeof text, address))
                resolved.addresses.push_back(text);
            resolved.port = port;
            resolved.txt = record;
            self->core->post(self, [resolved](ResolveEntry& e) {
                e.delivered = true;
                if (e.events.resolved)
                    e.events.resolved(resolved);
            });
        } else if (record != self->last) {
            self->core->post(self, [record](ResolveEntry& e) {
                if (e.delivered && e.events.txtUpdated)
                    e.events.txtUpdated(record);
            });
        }
        self->last = std::move(record);
        self->lastPort = port;
    }
};

} // namespace

AvahiDirectory::Core::Core(WorkQueue& queue) : target(queue), poll(avahi_threaded_poll_new()) {
    if (!poll) {
        clientError = AVAHI_ERR_NO_MEMORY;
        return;
    }
    connect();
    avahi_threaded_poll_start(poll);
}

AvahiDirectory::Core::~Core() {
    if (!poll)
        return;
    avahi_threaded_poll_stop(poll);
    if (client)
        avahi_client_free(client);
    avahi_threaded_poll_free(poll);
}

void AvahiDirectory::Core::connect() {
    int error = AVAHI_OK;
    // With NO_FAIL the client waits for a daemon that is not (yet) there
    // instead of failing; only a missing system bus makes it fail.
    client = avahi_client_new(
        avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL,
        [](AvahiClient* c, AvahiClientState state, void* data) { static_cast<Core*>(data)->stateChanged(c, state); },
        this, &error);
    if (!client) {
        clientError = error;
        Log::line(tag, std::string("Avahi client not available: ") + avahi_strerror(error));
    }
}

void AvahiDirectory::Core::stateChanged(AvahiClient* c, AvahiClientState state) {
    client = c;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        startAll();
        for (auto* browse : browses)
            browse->away(std::nullopt);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name is being (re)registered: services follow once it runs.
        for (auto* publication : publications)
            if (publication->group)
                avahi_entry_group_reset(publication->group);
        break;
    case AVAHI_CLIENT_FAILURE:
        lost();
        break;
    case AVAHI_CLIENT_CONNECTING:
        // No daemon on the bus: the client waits for one.
        for (auto* browse : browses)
            browse->away(AVAHI_ERR_NO_DAEMON);
        break;
    }
}

// The daemon (or the bus) went away. Its objects die with the client, which
// cannot be freed from inside its own callback: a new client is made from
// the poll's next turn and, once the daemon is back, takes everything up.
void AvahiDirectory::Core::lost() {
    Log::line(tag, std::string("Avahi daemon lost (") + avahi_strerror(avahi_client_errno(client)) +
                       "), waiting for it to come back");
    for (auto* publication : publications)
        publication->group = nullptr;
    for (auto* browse : browses) {
        browse->forget();
        browse->away(avahi_client_errno(client));
    }
    for (auto* resolution : resolutions)
        resolution->resolver = nullptr;
    const AvahiPoll* api = avahi_threaded_poll_get(poll);
    struct timeval now {};
    api->timeout_new(
        api, &now,
        [](AvahiTimeout* timeout, void* data) {
            auto* core = static_cast<Core*>(data);
            avahi_threaded_poll_get(core->poll)->timeout_free(timeout);
            avahi_client_free(core->client);
            core->client = nullptr;
            core->connect();
        },
        this);
}

void AvahiDirectory::Core::startAll() {
    for (auto* publication : publications)
        publication->start();
    for (auto* browse : browses)
        if (!browse->browser)
            browse->start();
    for (auto* resolution : resolutions)
        if (!resolution->resolver && !resolution->finished)
            resolution->start();
}

namespace {

// A handle owns its entry and takes it out of the client's reach, under the
// lock, before the entry goes.
template <typename Handle, typename EntryType>
class AvahiHandle : public Handle {
public:
    AvahiHandle(std::shared_ptr<AvahiDirectory::Core> core, std::shared_ptr<EntryType> entry,
                std::set<EntryType*> AvahiDirectory::Core::*registry)
        : core_(std::move(core)), entry_(std::move(entry)), registry_(registry) {}

    ~AvahiHandle() override {
        entry_->over = true;
        if (!core_->poll)
            return;
        PollLock lock(core_->poll);
        (core_.get()->*registry_).erase(entry_.get());
        release(*entry_);
    }

protected:
    std::shared_ptr<AvahiDirectory::Core> core_;
    std::shared_ptr<EntryType> entry_;

private:
    static void release(PublishEntry& e) {
        if (e.group)
            avahi_entry_group_free(e.group);
    }
    static void release(BrowseEntry& e) {
        if (e.browser)
            avahi_service_browser_free(e.browser);
    }
    static void release(ResolveEntry& e) { e.stop(); }

    std::set<EntryType*> AvahiDirectory::Core::*registry_;
};

class AvahiPublication final : public AvahiHandle<ServiceDirectory::Publication, PublishEntry> {
public:
    using AvahiHandle::AvahiHandle;

    bool updateTxt(const TxtRecord& txt) override {
        if (!txt.wire() || !core_->poll)
            return false;
        PollLock lock(core_->poll);
        if (entry_->group && !avahi_entry_group_is_empty(entry_->group)) {
            AvahiStringList* list = toList(txt);
            const int result = avahi_entry_group_update_service_txt_strlst(
                entry_->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, AvahiPublishFlags(0), entry_->name.c_str(),
                entry_->type.c_str(), nullptr, list);
            avahi_string_list_free(list);
            if (result != AVAHI_OK) {
                Log::line(tag, std::string("TXT update refused: ") + avahi_strerror(result));
                return false;
            }
        }
        // Not registered yet (or the daemon is away): the next registration carries it.
        entry_->txt = txt;
        return true;
    }

    std::string name() const override { return entry_->reported; }
};

// Registers a new entry and starts it when the client runs, or reports that
// there is no client at all.
template <typename EntryType>
void enlist(AvahiDirectory::Core& core, EntryType* entry, std::set<EntryType*> AvahiDirectory::Core::*registry) {
    if (!core.poll) {
        entry->fail(core.clientError);
        return;
    }
    PollLock lock(core.poll);
    if (!core.client) {
        entry->fail(core.clientError);
        return;
    }
    (core.*registry).insert(entry);
    if (core.running())
        entry->start();
    else if constexpr (std::is_same_v<EntryType, BrowseEntry>)
        if (avahi_client_get_state(core.client) == AVAHI_CLIENT_CONNECTING)
            entry->away(AVAHI_ERR_NO_DAEMON);
}

} // namespace

AvahiDirectory::AvahiDirectory(WorkQueue& target) : core_(std::make_shared<Core>(target)) {}

AvahiDirectory::~AvahiDirectory() = default;

std::unique_ptr<ServiceDirectory::Publication> AvahiDirectory::publish(const std::string& type,
                                                                       const std::string& name, std::uint16_t port,
                                                                       const TxtRecord& txt, PublishEvents events) {
    auto entry = std::make_shared<PublishEntry>(core_.get());
    entry->type = type;
    entry->name = name;
    entry->reported = name;
    entry->port = port;
    entry->txt = txt;
    entry->events = std::move(events);
    if (!txt.wire()) {
        Log::line(tag, "\"" + name + "\" not published: a TXT item is empty or over 255 bytes");
        entry->fail(AVAHI_ERR_INVALID_RECORD);
    } else {
        enlist(*core_, entry.get(), &Core::publications);
    }
    return std::make_unique<AvahiPublication>(core_, entry, &Core::publications);
}

std::unique_ptr<ServiceDirectory::Browse> AvahiDirectory::browse(const std::string& type, BrowseEvents events) {
    auto entry = std::make_shared<BrowseEntry>(core_.get());
    entry->type = type;
    entry->events = std::move(events);
    enlist(*core_, entry.get(), &Core::browses);
    return std::make_unique<AvahiHandle<Browse, BrowseEntry>>(core_, entry, &Core::browses);
}

std::unique_ptr<ServiceDirectory::Resolution> AvahiDirectory::resolve(const FoundService& service,
                                                                      std::chrono::milliseconds timeout,
                                                                      ResolveEvents events) {
    auto entry = std::make_shared<ResolveEntry>(core_.get());
    entry->service = service;
    entry->events = std::move(events);
    enlist(*core_, entry.get(), &Core::resolutions);
    core_->target.asyncAfter(timeout, [weak = std::weak_ptr(entry), core = std::weak_ptr(core_)] {
        auto alive = weak.lock();
        auto directory = core.lock();
        if (!alive || !directory || alive->over || alive->delivered)
            return;
        if (directory->poll) {
            PollLock lock(directory->poll);
            alive->stop();
        }
        alive->over = true;
        if (alive->events.failed)
            alive->events.failed(failure(AVAHI_ERR_TIMEOUT));
    });
    return std::make_unique<AvahiHandle<Resolution, ResolveEntry>>(core_, entry, &Core::resolutions);
}

} // namespace orvanto
