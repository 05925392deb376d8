#pragma once

// For tests only: another program on a test X server that copies and pastes
// through the CLIPBOARD selection as a text editor does (claims with a real
// server time, answers TARGETS, hands large texts over in INCR chunks, asks
// with a real time and reads what it is given), plus the owners a careless
// or hostile program makes: one that never answers, one whose INCR
// transfer is longer than it announced, one that stalls in the middle of a
// transfer and goes on later.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvanto::testclipboard {

struct FreeEvent {
    void operator()(void* p) const { std::free(p); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

// A connection and a hidden window that sees its own property changes.
class Client {
public:
    explicit Client(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, 0, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        clipboard_ = atom("CLIPBOARD");
        xcb_flush(c_);
    }
    ~Client() { xcb_disconnect(c_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool broken() const { return xcb_connection_has_error(c_) || window_ == 0; }

    xcb_atom_t atom(const std::string& name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, FreeEvent> reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    std::string name(xcb_atom_t atom) const {
        std::unique_ptr<xcb_get_atom_name_reply_t, FreeEvent> reply(
            xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr));
        return reply ? std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()))
                     : std::string();
    }

    // The next event that `wanted` accepts, others handed to `other`;
    // none once `limit` has passed.
    Event waitFor(const std::function<bool(const xcb_generic_event_t&)>& wanted,
                  std::chrono::milliseconds limit = std::chrono::seconds(5),
                  const std::function<void(const xcb_generic_event_t&)>& other = {}) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            while (Event event{xcb_poll_for_event(c_)}) {
                if (wanted(*event)) return event;
                if (other) other(*event);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(c_)) return nullptr;
            pollfd watched{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&watched, 1, static_cast<int>(left.count()));
        }
    }

    // A real server time: the one of a change to our own property.
    xcb_timestamp_t serverTime(const std::function<void(const xcb_generic_event_t&)>& other = {}) {
        const xcb_atom_t clock = atom("_PROBE_TIME");
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, clock, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c_);
        Event event = waitFor(
            [&](const xcb_generic_event_t& e) {
                const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                return (e.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notice.window == window_ &&
                       notice.atom == clock;
            },
            std::chrono::seconds(5), other);
        return event ? reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time : XCB_CURRENT_TIME;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = XCB_NONE;
};

// What a copy offers: each type with its bytes.
struct Offerta {
    std::vector<std::pair<std::string, std::string>> tipi;
    // Every type but TARGETS goes over in chunks, announcing this size.
    std::optional<std::uint32_t> incr;
    std::size_t pezzo = 4096;
    // Takes the clipboard and never answers anybody.
    bool muto = false;
    // Stalls, handling nothing, once it has handed over this many chunks
    // of a transfer (0: right after announcing it), until riprendi().
    std::optional<int> fermoDopo;
};

inline Offerta tipi(std::vector<std::pair<std::string, std::string>> offerti) {
    Offerta offerta;
    offerta.tipi = std::move(offerti);
    return offerta;
}

inline Offerta testo(std::string text) { return tipi({{"UTF8_STRING", std::move(text)}}); }

inline Offerta aPezzi(std::string text, std::uint32_t annunciati) {
    Offerta offerta = testo(std::move(text));
    offerta.incr = annunciati;
    return offerta;
}

// The program that copies: it owns the clipboard with what copia() gave it
// and answers on a thread of its own.
class Proprietario {
public:
    explicit Proprietario(const std::string& display) : client_(display), wake_(::eventfd(0, EFD_CLOEXEC)) {
        if (!client_.broken()) thread_ = std::thread([this] { run(); });
    }

    ~Proprietario() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            signal();
            thread_.join();
        }
        ::close(wake_);
    }

    bool running() const { return thread_.joinable(); }

    // Copies: returns once the server has made us the owner.
    bool copia(Offerta offerta) {
        std::unique_lock lock(mutex_);
        offerta_ = std::move(offerta);
        asked_.clear();
        chunks_ = 0;
        const std::uint64_t wanted = ++claimsWanted_;
        lock.unlock();
        signal();
        lock.lock();
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return claimsDone_ >= wanted; });
    }

    // When the last copy asked the server for the clipboard.
    std::chrono::steady_clock::time_point presaAlle() const {
        std::lock_guard lock(mutex_);
        return presaAlle_;
    }

    // How often the current copy was asked for `target` (also when mute).
    int chieste(const std::string& target) const {
        std::lock_guard lock(mutex_);
        auto found = asked_.find(target);
        return found == asked_.end() ? 0 : found->second;
    }

    // Chunks of INCR transfers handed over for the current copy, the
    // closing empty one included.
    int pezzi() const {
        std::lock_guard lock(mutex_);
        return chunks_;
    }

    // Goes on after a stall, with what the server told it meanwhile.
    void riprendi() {
        {
            std::lock_guard lock(mutex_);
            fermo_ = false;
            offerta_.fermoDopo.reset();
        }
        signal();
    }

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        std::string data;
        std::size_t sent = 0;
        bool ended = false;
    };

    void signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    }

    void run() {
        xcb_connection_t* c = client_.c_;
        targets_ = client_.atom("TARGETS");
        incr_ = client_.atom("INCR");
        for (;;) {
            // While stalled, the server's events wait unread.
            pollfd watched[2] = {{wake_, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
            ::poll(watched, stalled() ? 1 : 2, -1);
            if (watched[0].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] auto read = ::read(wake_, &count, sizeof count);
            }
            std::uint64_t wanted;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                wanted = claimsWanted_;
            }
            if (stalled()) continue;
            if (wanted > claimed_) claim(wanted);
            while (!stalled()) {
                Event event{xcb_poll_for_event(c)};
                if (!event) break;
                handle(*event);
            }
            if (xcb_connection_has_error(c)) return;
        }
    }

    bool stalled() const {
        std::lock_guard lock(mutex_);
        return fermo_;
    }

    // After `handed` chunks of a transfer, whether to stall now.
    void maybeStall(int handed) {
        std::lock_guard lock(mutex_);
        if (offerta_.fermoDopo && *offerta_.fermoDopo == handed) fermo_ = true;
    }

    void claim(std::uint64_t wanted) {
        transfers_.clear();
        const xcb_timestamp_t time = client_.serverTime([this](const xcb_generic_event_t& e) { handle(e); });
        const auto presa = std::chrono::steady_clock::now();
        xcb_set_selection_owner(client_.c_, client_.window_, client_.clipboard_, time);
        std::unique_ptr<xcb_get_selection_owner_reply_t, FreeEvent> owner(xcb_get_selection_owner_reply(
            client_.c_, xcb_get_selection_owner(client_.c_, client_.clipboard_), nullptr));
        claimed_ = wanted;
        std::lock_guard lock(mutex_);
        presaAlle_ = presa;
        if (owner && owner->owner == client_.window_) claimsDone_ = wanted;
        changed_.notify_all();
    }

    void handle(const xcb_generic_event_t& event) {
        const std::uint8_t type = event.response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST)
            serve(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        else if (type == XCB_PROPERTY_NOTIFY)
            next(reinterpret_cast<const xcb_property_notify_event_t&>(event));
    }

    void serve(const xcb_selection_request_event_t& request) {
        Offerta offerta;
        const std::string target = client_.name(request.target);
        {
            std::lock_guard lock(mutex_);
            ++asked_[target];
            offerta = offerta_;
        }
        if (offerta.muto) return;
        xcb_connection_t* c = client_.c_;
        bool done = false;
        if (request.target == targets_) {
            std::vector<xcb_atom_t> atoms{targets_};
            for (const auto& [name, bytes] : offerta.tipi) atoms.push_back(client_.atom(name));
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(atoms.size()), atoms.data());
            done = true;
        } else {
            auto found = std::find_if(offerta.tipi.begin(), offerta.tipi.end(),
                                      [&](const auto& tipo) { return tipo.first == target; });
            if (found != offerta.tipi.end() && offerta.incr) {
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr_, 32, 1,
                                    &*offerta.incr);
                transfers_.push_back({request.requestor, request.property, request.target, found->second});
                done = true;
                maybeStall(0);
            } else if (found != offerta.tipi.end()) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target, 8,
                                    static_cast<std::uint32_t>(found->second.size()), found->second.data());
                done = true;
            }
        }
        xcb_selection_notify_event_t answer{};
        answer.response_type = XCB_SELECTION_NOTIFY;
        answer.time = request.time;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.property = done ? request.property : XCB_NONE;
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
        xcb_flush(c);
    }

    // The requestor deleted the property: the next chunk, or the empty
    // one that ends the transfer.
    void next(const xcb_property_notify_event_t& notice) {
        if (notice.state != XCB_PROPERTY_DELETE) return;
        for (auto& transfer : transfers_) {
            if (transfer.ended || transfer.requestor != notice.window || transfer.property != notice.atom) continue;
            std::size_t pezzo;
            {
                std::lock_guard lock(mutex_);
                pezzo = offerta_.pezzo;
            }
            const std::size_t size = std::min(pezzo, transfer.data.size() - transfer.sent);
            xcb_change_property(client_.c_, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property,
                                transfer.type, 8, static_cast<std::uint32_t>(size),
                                transfer.data.data() + transfer.sent);
            transfer.sent += size;
            transfer.ended = size == 0;
            xcb_flush(client_.c_);
            int handed;
            {
                // Counted once it is on its way.
                std::lock_guard lock(mutex_);
                handed = ++chunks_;
            }
            maybeStall(handed);
            return;
        }
    }

    Client client_;
    int wake_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool fermo_ = false;
    Offerta offerta_;
    std::map<std::string, int> asked_;
    int chunks_ = 0;
    std::uint64_t claimsWanted_ = 0, claimsDone_ = 0;
    std::chrono::steady_clock::time_point presaAlle_;
    // The rest only on the owner's thread.
    std::uint64_t claimed_ = 0;
    xcb_atom_t targets_ = XCB_NONE, incr_ = XCB_NONE;
    std::vector<Transfer> transfers_;
    std::thread thread_;
};

// What a paste got: the type the owner named, the bytes, and for a list of
// atoms their names.
struct Incollato {
    std::string tipo;
    std::string dati;
    std::vector<std::string> nomi;
};

// The program that pastes, on the calling thread.
class Incollatore {
public:
    explicit Incollatore(const std::string& display) : client_(display) {}

    bool broken() const { return client_.broken(); }

    // Asks the owner for `target`; none when refused or not answered.
    std::optional<Incollato> chiedi(const std::string& target) {
        const xcb_atom_t property = client_.atom("_PROBE_PASTE");
        if (!convert(client_.atom(target), property)) return std::nullopt;
        return take(property);
    }

    // MULTIPLE: each target's answer, none for those refused; none at all
    // when MULTIPLE itself is refused.
    std::optional<std::vector<std::optional<Incollato>>> chiediInsieme(const std::vector<std::string>& targets) {
        xcb_connection_t* c = client_.c_;
        std::vector<xcb_atom_t> pairs;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            pairs.push_back(client_.atom(targets[i]));
            pairs.push_back(client_.atom("_PROBE_PART" + std::to_string(i)));
        }
        const xcb_atom_t property = client_.atom("_PROBE_MULTIPLE");
        const xcb_atom_t atomPair = client_.atom("ATOM_PAIR");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, client_.window_, property, atomPair, 32,
                            static_cast<std::uint32_t>(pairs.size()), pairs.data());
        if (!convert(client_.atom("MULTIPLE"), property)) return std::nullopt;
        auto answered = take(property);
        if (!answered || answered->dati.size() != pairs.size() * 4) return std::nullopt;
        std::vector<xcb_atom_t> back(pairs.size());
        std::memcpy(back.data(), answered->dati.data(), answered->dati.size());
        std::vector<std::optional<Incollato>> parts;
        for (std::size_t i = 0; i < targets.size(); ++i)
            parts.push_back(back[2 * i + 1] == XCB_NONE ? std::nullopt : take(back[2 * i + 1]));
        return parts;
    }

private:
    bool convert(xcb_atom_t target, xcb_atom_t property) {
        const xcb_timestamp_t time = client_.serverTime();
        xcb_convert_selection(client_.c_, client_.window_, client_.clipboard_, target, property, time);
        xcb_flush(client_.c_);
        Event event = client_.waitFor([&](const xcb_generic_event_t& e) {
            return (e.response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                   reinterpret_cast<const xcb_selection_notify_event_t&>(e).target == target;
        });
        return event && reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property != XCB_NONE;
    }

    std::optional<Incollato> take(xcb_atom_t property) {
        std::unique_ptr<xcb_get_property_reply_t, FreeEvent> reply(xcb_get_property_reply(
            client_.c_,
            xcb_get_property(client_.c_, 1, client_.window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
            nullptr));
        if (!reply || reply->type == XCB_NONE) return std::nullopt;
        Incollato incollato;
        incollato.tipo = client_.name(reply->type);
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        incollato.dati.assign(data, data + xcb_get_property_value_length(reply.get()));
        if (reply->type == XCB_ATOM_ATOM)
            for (std::size_t i = 0; i + 4 <= incollato.dati.size(); i += 4) {
                xcb_atom_t atom;
                std::memcpy(&atom, incollato.dati.data() + i, 4);
                incollato.nomi.push_back(client_.name(atom));
            }
        return incollato;
    }

    Client client_;
};

} // namespace orvanto::testclipboard
