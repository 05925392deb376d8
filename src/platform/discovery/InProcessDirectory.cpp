#include "platform/discovery/InProcessDirectory.hpp"

#include "platform/dispatch/WorkQueue.hpp"

#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <algorithm>

namespace orvanto {

namespace {

constexpr const char* domain = "local";

bool sameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string alternativeName(const std::string& name) {
    char* next = avahi_alternative_service_name(name.c_str());
    std::string renamed(next);
    avahi_free(next);
    return renamed;
}

struct Published {
    std::string type, name;
    std::uint16_t port = 0;
    TxtRecord txt;
    ServiceDirectory::FoundService service() const { return {name, type, domain}; }
};

struct Watcher {
    ServiceDirectory::FoundService service;
    ServiceDirectory::ResolveEvents events;
    bool resolved = false;
    bool failed = false;
};

struct Browser {
    std::string type;
    ServiceDirectory::BrowseEvents events;
};

} // namespace

struct InProcessDirectory::State : std::enable_shared_from_this<State> {
    WorkQueue& target;
    std::vector<std::string> addresses;
    std::string host;
    std::vector<std::weak_ptr<Published>> services;
    std::vector<std::weak_ptr<Browser>> browsers;
    std::vector<std::weak_ptr<Watcher>> watchers;

    State(WorkQueue& queue, std::vector<std::string> a, std::string h)
        : target(queue), addresses(std::move(a)), host(std::move(h)) {}

    // Runs `work` on the queue only if `owner` is still alive by then.
    template <typename Owner, typename Work>
    void post(const std::shared_ptr<Owner>& owner, Work work) {
        target.async([weak = std::weak_ptr<Owner>(owner), work = std::move(work)] {
            if (auto alive = weak.lock())
                work(*alive);
        });
    }

    template <typename T>
    static std::vector<std::shared_ptr<T>> live(std::vector<std::weak_ptr<T>>& list) {
        std::erase_if(list, [](const auto& weak) { return weak.expired(); });
        std::vector<std::shared_ptr<T>> alive;
        for (const auto& weak : list)
            alive.push_back(weak.lock());
        return alive;
    }

    std::shared_ptr<Published> find(const ServiceDirectory::FoundService& service) {
        for (const auto& published : live(services))
            if (published->type == service.type && sameName(published->name, service.name) &&
                service.domain == domain)
                return published;
        return nullptr;
    }

    void answer(const std::shared_ptr<Watcher>& watcher, const Published& published) {
        watcher->resolved = true;
        ServiceDirectory::ResolvedService resolved{published.service(), host, addresses, published.port,
                                                   published.txt};
        post(watcher, [resolved](Watcher& w) {
            if (w.events.resolved)
                w.events.resolved(resolved);
        });
    }

    void appeared(const std::shared_ptr<Published>& published) {
        for (const auto& browser : live(browsers))
            if (browser->type == published->type)
                post(browser, [found = published->service()](Browser& b) {
                    if (b.events.found)
                        b.events.found(found);
                });
        for (const auto& watcher : live(watchers))
            if (!watcher->resolved && !watcher->failed && find(watcher->service) == published)
                answer(watcher, *published);
    }

    void vanished(const Published& published) {
        for (const auto& browser : live(browsers))
            if (browser->type == published.type)
                post(browser, [gone = published.service()](Browser& b) {
                    if (b.events.removed)
                        b.events.removed(gone);
                });
    }
};

namespace {

class InProcessPublication final : public ServiceDirectory::Publication {
public:
    InProcessPublication(std::shared_ptr<InProcessDirectory::State> state, std::shared_ptr<Published> published,
                         std::shared_ptr<ServiceDirectory::PublishEvents> events)
        : state_(std::move(state)), published_(std::move(published)), events_(std::move(events)) {}

    ~InProcessPublication() override {
        if (published_) {
            const Published gone = *published_;
            published_.reset();
            state_->vanished(gone);
        }
    }

    bool updateTxt(const TxtRecord& txt) override {
        if (!published_ || !txt.wire())
            return false;
        published_->txt = txt;
        for (const auto& watcher : InProcessDirectory::State::live(state_->watchers))
            if (watcher->resolved && state_->find(watcher->service) == published_)
                state_->post(watcher, [txt](Watcher& w) {
                    if (w.events.txtUpdated)
                        w.events.txtUpdated(txt);
                });
        return true;
    }

    std::string name() const override { return name_; }

    void announce() {
        name_ = published_->name;
        state_->post(events_, [name = name_](ServiceDirectory::PublishEvents& events) {
            if (events.published)
                events.published(name);
        });
    }

    void setName(std::string name) { name_ = std::move(name); }

private:
    std::shared_ptr<InProcessDirectory::State> state_;
    std::shared_ptr<Published> published_;
    std::shared_ptr<ServiceDirectory::PublishEvents> events_;
    std::string name_;
};

// A browse or resolution lives as long as its handle keeps it.
template <typename Handle>
struct Keeper final : Handle {
    explicit Keeper(std::shared_ptr<void> kept) : kept(std::move(kept)) {}
    std::shared_ptr<void> kept;
};

} // namespace

InProcessDirectory::InProcessDirectory(WorkQueue& target, std::vector<std::string> addresses, std::string host)
    : state_(std::make_shared<State>(target, std::move(addresses), std::move(host))) {}

InProcessDirectory::~InProcessDirectory() = default;

std::unique_ptr<ServiceDirectory::Publication> InProcessDirectory::publish(const std::string& type,
                                                                           const std::string& name,
                                                                           std::uint16_t port, const TxtRecord& txt,
                                                                           PublishEvents events) {
    auto shared = std::make_shared<PublishEvents>(std::move(events));
    int refused = AVAHI_OK;
    if (!avahi_is_valid_service_type_strict(type.c_str()))
        refused = AVAHI_ERR_INVALID_SERVICE_TYPE;
    else if (!avahi_is_valid_service_name(name.c_str()))
        refused = AVAHI_ERR_INVALID_SERVICE_NAME;
    else if (!txt.wire())
        refused = AVAHI_ERR_INVALID_RECORD;
    if (refused != AVAHI_OK) {
        state_->post(shared, [refused](PublishEvents& e) {
            if (e.failed)
                e.failed(failure(refused));
        });
        auto publication = std::make_unique<InProcessPublication>(state_, nullptr, shared);
        publication->setName(name);
        return publication;
    }
    auto published = std::make_shared<Published>(Published{type, name, port, txt});
    while (state_->find(published->service()))
        published->name = alternativeName(published->name);
    state_->services.push_back(published);
    auto publication = std::make_unique<InProcessPublication>(state_, published, shared);
    publication->announce();
    state_->appeared(published);
    return publication;
}

std::unique_ptr<ServiceDirectory::Browse> InProcessDirectory::browse(const std::string& type, BrowseEvents events) {
    auto browser = std::make_shared<Browser>(Browser{type, std::move(events)});
    if (!avahi_is_valid_service_type_generic(type.c_str())) {
        state_->post(browser, [](Browser& b) {
            if (b.events.failed)
                b.events.failed(failure(AVAHI_ERR_INVALID_SERVICE_TYPE));
        });
        return std::make_unique<Keeper<Browse>>(browser);
    }
    state_->browsers.push_back(browser);
    for (const auto& published : State::live(state_->services))
        if (published->type == type)
            state_->post(browser, [found = published->service()](Browser& b) {
                if (b.events.found)
                    b.events.found(found);
            });
    return std::make_unique<Keeper<Browse>>(browser);
}

std::unique_ptr<ServiceDirectory::Resolution> InProcessDirectory::resolve(const FoundService& service,
                                                                          std::chrono::milliseconds timeout,
                                                                          ResolveEvents events) {
    auto watcher = std::make_shared<Watcher>(Watcher{service, std::move(events)});
    state_->watchers.push_back(watcher);
    if (auto published = state_->find(service))
        state_->answer(watcher, *published);
    state_->target.asyncAfter(timeout, [weak = std::weak_ptr(watcher)] {
        auto alive = weak.lock();
        if (!alive || alive->resolved)
            return;
        alive->failed = true;
        if (alive->events.failed)
            alive->events.failed(failure(AVAHI_ERR_TIMEOUT));
    });
    return std::make_unique<Keeper<Resolution>>(watcher);
}

} // namespace orvanto
