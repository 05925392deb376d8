#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orvanto {

class WorkQueue;

// Process-wide notifications by name, carrying nothing but the name and,
// where the poster gives one, its address: an observer reads again whatever
// state the notification says may have changed, and may tell its own posts
// from others' by that address (never dereferenced).
//
// A post runs every observer that named no queue on the posting thread, in
// registration order, before it returns; an observer that named a queue gets
// the notification posted to that queue, without the poster waiting.
class NotificationCenter {
public:
    using Handler = std::function<void()>;
    using HandlerConMittente = std::function<void(const void* mittente)>;
    struct Impl;

    // Keeps an observer registered while it lives. Once it is destroyed (or
    // assigned over) its handler is not started again, and a handler running
    // on another thread has returned; destroyed from inside its own handler,
    // it only stops later deliveries. A queue named at registration must
    // outlive the registration.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept = default;
        Registration& operator=(Registration&& other) noexcept;
        ~Registration();

        explicit operator bool() const { return entry_ != nullptr; }

        struct Entry;

    private:
        friend class NotificationCenter;
        Registration(std::weak_ptr<Impl> centre, std::shared_ptr<Entry> entry);
        void release();

        std::weak_ptr<Impl> centre_;
        std::shared_ptr<Entry> entry_;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process's default centre.
    static NotificationCenter& defaultCenter();

    [[nodiscard]] Registration addObserver(std::string name, Handler handler);
    [[nodiscard]] Registration addObserver(std::string name, WorkQueue& queue, Handler handler);
    // The handler hears the poster's address, null when it gave none. Only
    // for handlers that take it: one callable without arguments keeps the
    // overloads above.
    template <class F>
        requires(!std::is_invocable_v<F&>) && std::is_invocable_v<F&, const void*>
    [[nodiscard]] Registration addObserver(std::string name, F handler) {
        return add(std::move(name), nullptr, HandlerConMittente(std::move(handler)));
    }
    template <class F>
        requires(!std::is_invocable_v<F&>) && std::is_invocable_v<F&, const void*>
    [[nodiscard]] Registration addObserver(std::string name, WorkQueue& queue, F handler) {
        return add(std::move(name), &queue, HandlerConMittente(std::move(handler)));
    }

    void post(std::string_view name, const void* mittente = nullptr);

private:
    Registration add(std::string name, WorkQueue* queue, HandlerConMittente handler);

    std::shared_ptr<Impl> impl_;
};

} // namespace orvanto
