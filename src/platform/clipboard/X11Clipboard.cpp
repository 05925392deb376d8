#include "platform/clipboard/Clipboard.hpp"
#include "platform/clipboard/Latin1.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace orvanto {
namespace {

constexpr const char* tag = "Appunti";
constexpr auto readLimit = std::chrono::seconds(1);
// A TARGETS list longer than this is not a text editor's.
constexpr std::uint32_t mostTargets = 1024;
// "secret" and a little more: the mark is short.
constexpr std::uint32_t hintWords = 4;
// How many properties reads land on, in turn. A read left unfinished leaves
// its owner free to write there later, so the next read lands elsewhere;
// toolkits give a stalled transfer up within half a minute, long before the
// names come round again.
constexpr std::size_t landings = 64;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// Whole 32-bit units covering `bytes`, as GetProperty counts.
std::uint32_t words(std::size_t bytes) { return static_cast<std::uint32_t>((bytes + 3) / 4); }

class X11Clipboard final : public Clipboard {
public:
    explicit X11Clipboard(std::string display) : display_(std::move(display)) {
        queue_.sync([this] { connect(); });
    }

    ~X11Clipboard() override {
        queue_.sync([this] {
            reading_.reset();
            waiting_.clear();
            source_.reset();
            c_.reset();
        });
    }

    std::uint64_t changeCount() const override { return count_.load(); }

    void onChange(std::function<void()> changed) override {
        std::lock_guard lock(mutex_);
        changed_ = std::move(changed);
    }

    void read(Request request, Answer answer) override {
        queue_.async([this, request = std::move(request), answer = std::move(answer)]() mutable {
            waiting_.emplace_back(std::move(request), std::move(answer));
            startNext();
        });
    }

    void write(std::string text) override {
        std::uint64_t serial;
        {
            std::lock_guard lock(mutex_);
            serial = ++lastWrite_;
            ours_ = Ours{std::move(text), serial, ++count_};
        }
        queue_.async([this, serial] { claim(serial); });
    }

private:
    // The text we offer, and which write() put it there.
    struct Ours {
        std::string text;
        std::uint64_t serial;
        // The change count this write left: any other means another
        // program copied since.
        std::uint64_t count;
    };

    struct Reading {
        // Defined after the class: clang cannot default-construct a nested type whose member
        // initialisers it has not yet seen whole.
        Reading();
        enum class Step { targets, hint, text, chunks };
        Request request;
        Answer answer;
        Offer offer;
        Step step = Step::targets;
        xcb_atom_t landing = XCB_NONE;
        xcb_atom_t asked = XCB_NONE;
        std::deque<xcb_atom_t> candidates;
        std::string data;
        std::size_t announced = 0;
        std::optional<DispatchTimer> deadline;
    };

    // ---- connection

    void connect() {
        int screenNumber = 0;
        c_.reset(xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber));
        if (xcb_connection_has_error(c_.get())) {
            Log::line(tag, "No X server to read the clipboard from");
            c_.reset();
            return;
        }
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(c_.get()));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) {
            c_.reset();
            return;
        }
        internAtoms();
        window_ = xcb_generate_id(c_.get());
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_.get(), 0, window_, screens.data->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        watchOwners();
        // The source closes what it watches; xcb keeps its own descriptor.
        const int watched = fcntl(xcb_get_file_descriptor(c_.get()), F_DUPFD_CLOEXEC, 0);
        if (watched < 0) {
            c_.reset();
            return;
        }
        source_.emplace(queue_, watched, [this] { pump(); });
        xcb_flush(c_.get());
    }

    void internAtoms() {
        const std::pair<xcb_atom_t*, const char*> names[] = {
            {&clipboard_, "CLIPBOARD"},
            {&targets_, "TARGETS"},
            {&timestamp_, "TIMESTAMP"},
            {&multiple_, "MULTIPLE"},
            {&utf8_, "UTF8_STRING"},
            {&textPlain_, "text/plain;charset=utf-8"},
            {&incr_, "INCR"},
            {&atomPair_, "ATOM_PAIR"},
            {&hint_, "x-kde-passwordManagerHint"},
            {&clock_, "_ORVANTO_ORA"},
        };
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const auto& [atom, name] : names)
            cookies.push_back(xcb_intern_atom(c_.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name));
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c_.get(), cookies[i], nullptr));
            *names[i].first = reply ? reply->atom : XCB_NONE;
        }
    }

    // Without XFIXES no change is ever seen but our own writes.
    void watchOwners() {
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c_.get(), &xcb_xfixes_id);
        Reply<xcb_xfixes_query_version_reply_t> version(
            xfixes && xfixes->present
                ? xcb_xfixes_query_version_reply(c_.get(), xcb_xfixes_query_version(c_.get(), 5, 0), nullptr)
                : nullptr);
        if (!version) {
            Log::line(tag, "The X server has no XFIXES: clipboard changes of other programs go unseen");
            return;
        }
        xfixesEvent_ = xfixes->first_event;
        xcb_xfixes_select_selection_input(c_.get(), window_, clipboard_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }

    void pump() {
        if (!c_) return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_.get())) {
            handle(event);
            std::free(event);
        }
        if (xcb_connection_has_error(c_.get())) {
            Log::line(tag, "Lost the X server");
            source_->cancel();
            c_.reset();
            finish();
        }
    }

    void handle(xcb_generic_event_t* event) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (xfixesEvent_ && type == *xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            ownerChanged(*reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event));
        } else if (type == XCB_SELECTION_REQUEST) {
            serve(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        } else if (type == XCB_SELECTION_CLEAR) {
            lost(*reinterpret_cast<xcb_selection_clear_event_t*>(event));
        } else if (type == XCB_SELECTION_NOTIFY) {
            converted(*reinterpret_cast<xcb_selection_notify_event_t*>(event));
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto& notice = *reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notice.window == window_ && reading_ && notice.atom == reading_->landing &&
                notice.state == XCB_PROPERTY_NEW_VALUE && reading_->step == Reading::Step::chunks)
                chunk();
        }
    }

    void ownerChanged(const xcb_xfixes_selection_notify_event_t& notice) {
        if (notice.selection != clipboard_) return;
        // The server tells us of our own claim too: write() has counted it.
        if (notice.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notice.owner == window_) {
            auto echo = std::find(ourClaims_.begin(), ourClaims_.end(), notice.selection_timestamp);
            if (echo != ourClaims_.end()) {
                ourClaims_.erase(ourClaims_.begin(), echo + 1);
                return;
            }
        }
        ++count_;
        std::function<void()> changed;
        {
            std::lock_guard lock(mutex_);
            changed = changed_;
        }
        if (changed) changed();
    }

    // ---- writing

    // A real server time, as selection owners must give: a property change
    // on our own window carries it back.
    xcb_timestamp_t serverTime() {
        xcb_change_property(c_.get(), XCB_PROP_MODE_APPEND, window_, clock_, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c_.get());
        while (xcb_generic_event_t* event = xcb_wait_for_event(c_.get())) {
            const auto* notice = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notice->window == window_ &&
                notice->atom == clock_) {
                const xcb_timestamp_t time = notice->time;
                std::free(event);
                return time;
            }
            handle(event);
            std::free(event);
        }
        return XCB_CURRENT_TIME;
    }

    void claim(std::uint64_t serial) {
        {
            // A later write claims for itself.
            std::lock_guard lock(mutex_);
            if (!ours_ || ours_->serial != serial) return;
        }
        if (!c_) return;
        const xcb_timestamp_t time = serverTime();
        if (!c_ || xcb_connection_has_error(c_.get())) return;
        {
            // Every owner change the server made before `time` has been
            // counted by now: a program that copied after our write, while
            // the claim waited its turn, copied last and keeps the clipboard.
            std::lock_guard lock(mutex_);
            if (!ours_ || ours_->serial != serial) return;
            if (ours_->count != count_.load()) {
                ours_.reset();
                return;
            }
        }
        xcb_set_selection_owner(c_.get(), window_, clipboard_, time);
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c_.get(), xcb_get_selection_owner(c_.get(), clipboard_), nullptr));
        if (owner && owner->owner == window_) {
            claimed_ = serial;
            claimTime_ = time;
            if (xfixesEvent_) ourClaims_.push_back(time);
        } else {
            Log::line(tag, "Another program kept the clipboard");
            std::lock_guard lock(mutex_);
            if (ours_ && ours_->serial == serial) ours_.reset();
        }
        pump();
    }

    void lost(const xcb_selection_clear_event_t& clear) {
        if (clear.selection != clipboard_) return;
        std::lock_guard lock(mutex_);
        // A write not claimed yet still takes the clipboard back.
        if (ours_ && ours_->serial == claimed_) ours_.reset();
    }

    // ---- serving other programs

    void serve(const xcb_selection_request_event_t& request) {
        // Clients older than ICCCM 2 name no property: the target serves.
        const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
        std::optional<std::string> text;
        {
            std::lock_guard lock(mutex_);
            if (ours_) text = ours_->text;
        }
        bool done = false;
        if (text && request.owner == window_ && request.selection == clipboard_) {
            if (request.target == multiple_ && request.property != XCB_NONE)
                done = convertEach(request.requestor, property, *text);
            else
                done = convert(request.requestor, request.target, property, *text);
        }
        xcb_selection_notify_event_t answer{};
        answer.response_type = XCB_SELECTION_NOTIFY;
        answer.time = request.time;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.property = done ? property : XCB_NONE;
        xcb_send_event(c_.get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
        xcb_flush(c_.get());
    }

    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property, const std::string& text) {
        if (target == targets_) {
            std::vector<xcb_atom_t> offered{targets_, timestamp_, multiple_, utf8_, textPlain_};
            if (latin1FromUtf8(text)) offered.push_back(XCB_ATOM_STRING);
            xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(offered.size()), offered.data());
            return true;
        }
        if (target == timestamp_) {
            xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &claimTime_);
            return true;
        }
        std::optional<std::string> bytes;
        if (target == utf8_ || target == textPlain_) bytes = text;
        if (target == XCB_ATOM_STRING) bytes = latin1FromUtf8(text);
        // Our texts fit one request; handing out a cut one would be worse
        // than refusing.
        if (!bytes || words(bytes->size()) + 16 > xcb_get_maximum_request_length(c_.get())) return false;
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, requestor, property, target, 8,
                            static_cast<std::uint32_t>(bytes->size()), bytes->data());
        return true;
    }

    // MULTIPLE: the property lists (target, property) pairs; each refused
    // target's property becomes None.
    bool convertEach(xcb_window_t requestor, xcb_atom_t property, const std::string& text) {
        Reply<xcb_get_property_reply_t> pairs(xcb_get_property_reply(
            c_.get(), xcb_get_property(c_.get(), 0, requestor, property, atomPair_, 0, mostTargets), nullptr));
        if (!pairs || pairs->format != 32 || pairs->type != atomPair_) return false;
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(pairs.get()));
        std::vector<xcb_atom_t> answered(values, values + xcb_get_property_value_length(pairs.get()) / 4);
        for (std::size_t i = 0; i + 1 < answered.size(); i += 2)
            if (answered[i] == multiple_ || answered[i + 1] == XCB_NONE ||
                !convert(requestor, answered[i], answered[i + 1], text))
                answered[i + 1] = XCB_NONE;
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, requestor, property, atomPair_, 32,
                            static_cast<std::uint32_t>(answered.size()), answered.data());
        return true;
    }

    // ---- reading

    void startNext() {
        while (!reading_ && !waiting_.empty()) {
            auto [request, answer] = std::move(waiting_.front());
            waiting_.pop_front();
            std::optional<std::string> mine;
            {
                std::lock_guard lock(mutex_);
                if (ours_) mine = ours_->text;
            }
            if (mine || !c_) {
                // Never a conversion to ourselves: this thread is the one
                // that would have to answer it.
                Offer offer;
                if (mine) textRead(offer, std::move(*mine), request.limit);
                answer(std::move(offer));
                continue;
            }
            reading_.emplace();
            reading_->request = std::move(request);
            reading_->answer = std::move(answer);
            reading_->landing = landing();
            reading_->deadline.emplace(queue_, readLimit, [this] { giveUp(); }, DispatchTimer::Repeat::once);
            ask(targets_);
        }
    }

    static void textRead(Offer& offer, std::string text, std::size_t limit) {
        offer.size = text.size();
        if (offer.size > limit)
            offer.tooBig = true;
        else
            offer.text = std::move(text);
    }

    // Where reads land: the property of the last read, unless that one was
    // left unfinished.
    xcb_atom_t landing() {
        if (landingIndex_ == landingAtoms_.size()) {
            const std::string name = "_ORVANTO_APPUNTI_" + std::to_string(landingIndex_);
            Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
                c_.get(), xcb_intern_atom(c_.get(), 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                nullptr));
            landingAtoms_.push_back(reply ? reply->atom : XCB_NONE);
        }
        return landingAtoms_[landingIndex_];
    }

    void ask(xcb_atom_t target) {
        reading_->asked = target;
        xcb_convert_selection(c_.get(), window_, clipboard_, target, reading_->landing, XCB_CURRENT_TIME);
        xcb_flush(c_.get());
    }

    Reply<xcb_get_property_reply_t> property(bool remove, std::uint32_t lengthInWords) {
        return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
            c_.get(),
            xcb_get_property(c_.get(), remove, window_, reading_->landing, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             lengthInWords),
            nullptr));
    }

    static std::string bytesOf(const xcb_get_property_reply_t& reply) {
        const auto* data = static_cast<const char*>(xcb_get_property_value(&reply));
        return std::string(data, data + xcb_get_property_value_length(&reply));
    }

    void converted(const xcb_selection_notify_event_t& notice) {
        // An answer to a read already given up is not this read's: it names
        // that read's property.
        if (!reading_ || notice.requestor != window_ || notice.selection != clipboard_ ||
            notice.target != reading_->asked || reading_->step == Reading::Step::chunks ||
            (notice.property != XCB_NONE && notice.property != reading_->landing))
            return;
        const bool refused = notice.property == XCB_NONE;
        switch (reading_->step) {
        case Reading::Step::targets:
            if (refused) {
                // An owner without TARGETS may still convert to text.
                reading_->candidates = {utf8_, xcb_atom_t{XCB_ATOM_STRING}};
                return nextCandidate();
            }
            return listed();
        case Reading::Step::hint:
            if (!refused) {
                auto reply = property(true, hintWords);
                reading_->offer.secret = reply && bytesOf(*reply) == "secret";
                if (reading_->offer.secret) return finish();
            }
            return nextCandidate();
        case Reading::Step::text:
            if (refused) return nextCandidate();
            return measured();
        case Reading::Step::chunks:
            return;
        }
    }

    void listed() {
        auto reply = property(true, mostTargets);
        std::vector<xcb_atom_t> atoms;
        if (reply && reply->format == 32) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            atoms.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
        }
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        for (xcb_atom_t atom : atoms) cookies.push_back(xcb_get_atom_name(c_.get(), atom));
        auto& offer = reading_->offer;
        for (auto cookie : cookies) {
            Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c_.get(), cookie, nullptr));
            if (name)
                offer.types.emplace_back(xcb_get_atom_name_name(name.get()),
                                         static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
        }
        for (const auto& stop : reading_->request.stopIfOffered)
            if (std::find(offer.types.begin(), offer.types.end(), stop) != offer.types.end()) return finish();
        const auto offers = [&](xcb_atom_t atom) { return std::find(atoms.begin(), atoms.end(), atom) != atoms.end(); };
        for (xcb_atom_t text : {utf8_, textPlain_, xcb_atom_t{XCB_ATOM_STRING}})
            if (offers(text)) reading_->candidates.push_back(text);
        if (offers(hint_)) {
            reading_->step = Reading::Step::hint;
            return ask(hint_);
        }
        nextCandidate();
    }

    void nextCandidate() {
        if (reading_->candidates.empty()) return finish();
        const xcb_atom_t next = reading_->candidates.front();
        reading_->candidates.pop_front();
        reading_->step = Reading::Step::text;
        ask(next);
    }

    // The size first, from a read of no bytes: a text over the limit is
    // never fetched.
    void measured() {
        auto sized = property(false, 0);
        if (!sized) return finish();
        auto& reading = *reading_;
        if (sized->type == incr_) {
            auto announced = property(true, 1);
            if (announced && announced->format == 32 && xcb_get_property_value_length(announced.get()) >= 4)
                reading.announced = *static_cast<const std::uint32_t*>(xcb_get_property_value(announced.get()));
            // Deleting the property asked for the first chunk.
            reading.step = Reading::Step::chunks;
            return;
        }
        if (sized->bytes_after > reading.request.limit) {
            reading.offer.size = sized->bytes_after;
            reading.offer.tooBig = true;
            property(true, 0);
            return finish();
        }
        auto whole = property(true, words(sized->bytes_after));
        if (!whole) return finish();
        reading.data = bytesOf(*whole);
        delivered();
    }

    // INCR: its announced size is only a lower bound, so each chunk is
    // measured before it is read, and nothing is read past one byte over
    // the limit.
    void chunk() {
        auto& reading = *reading_;
        auto sized = property(false, 0);
        if (!sized) return finish();
        if (sized->bytes_after == 0) {
            property(true, 0);
            return delivered();
        }
        const std::size_t room = reading.request.limit + 1 - reading.data.size();
        const std::size_t taken = std::min<std::size_t>(sized->bytes_after, room);
        // The last chunk we take is left in place: the owner sends no more.
        auto portion = property(taken == sized->bytes_after, words(taken));
        if (!portion) return finish();
        reading.data += bytesOf(*portion).substr(0, taken);
        if (reading.data.size() > reading.request.limit) {
            reading.offer.size = std::max(reading.announced, reading.data.size());
            reading.offer.tooBig = true;
            giveUp();
        }
    }

    void delivered() {
        auto& reading = *reading_;
        std::string text = reading.asked == XCB_ATOM_STRING ? utf8FromLatin1(reading.data) : std::move(reading.data);
        textRead(reading.offer, std::move(text), reading.request.limit);
        finish();
    }

    // A transfer left unfinished: its owner may still write where it
    // landed, so the next read lands elsewhere.
    void giveUp() {
        landingIndex_ = (landingIndex_ + 1) % landings;
        finish();
    }

    // Answers the read under way with what it found so far (a read given
    // up has no text) and goes on with the next.
    void finish() {
        if (!reading_) return;
        Answer answer = std::move(reading_->answer);
        Offer offer = std::move(reading_->offer);
        reading_.reset();
        answer(std::move(offer));
        startNext();
    }

    const std::string display_;
    std::atomic<std::uint64_t> count_{0};
    std::mutex mutex_;
    std::optional<Ours> ours_;
    std::function<void()> changed_;
    std::uint64_t lastWrite_ = 0;
    // The rest only on queue_.
    std::unique_ptr<xcb_connection_t, Disconnect> c_;
    xcb_window_t window_ = XCB_NONE;
    std::optional<std::uint8_t> xfixesEvent_;
    xcb_atom_t clipboard_ = XCB_NONE, targets_ = XCB_NONE, timestamp_ = XCB_NONE, multiple_ = XCB_NONE,
               utf8_ = XCB_NONE, textPlain_ = XCB_NONE, incr_ = XCB_NONE, atomPair_ = XCB_NONE, hint_ = XCB_NONE,
               clock_ = XCB_NONE;
    // The landing properties interned so far, and the one reads use now.
    std::vector<xcb_atom_t> landingAtoms_;
    std::size_t landingIndex_ = 0;
    // Which write holds the clipboard, since when, and the times of our
    // claims whose notices have not come back yet.
    std::uint64_t claimed_ = 0;
    xcb_timestamp_t claimTime_ = XCB_CURRENT_TIME;
    std::deque<xcb_timestamp_t> ourClaims_;
    std::optional<Reading> reading_;
    std::deque<std::pair<Request, Answer>> waiting_;
    std::optional<ReadSource> source_;
    // Last: destroyed first, while what its work uses still lives.
    DispatchQueue queue_{"orvanto.appunti"};
};

X11Clipboard::Reading::Reading() = default;

} // namespace

std::unique_ptr<Clipboard> Clipboard::x11(const std::string& display) {
    return std::make_unique<X11Clipboard>(display);
}

} // namespace orvanto
