#pragma once

// Inside the input layer only: xcb stays out of its public headers.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace orvanto {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// An answer of the server, freed as xcb wants.
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// Root coordinates travel in 16 bits: anything wider would wrap round to
// the other side of the desk.
inline std::int16_t coordinate16(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

// One client connection to the X server and its first screen's root.
class X11Connection {
public:
    // Connects now; broken() tells whether that worked.
    explicit X11Connection(const std::string& name);
    ~X11Connection();

    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return c_; }
    xcb_window_t root() const { return root_; }
    bool broken() const;
    // Whether the server offers this extension. Requests of an absent
    // extension would close the connection.
    bool has(xcb_extension_t* extension) const;
    // Waits until the server has handled every request sent so far.
    void sync() const;
    // Drops the events xcb has already read, which nobody reads here.
    void dropQueuedEvents() const;
    // An atom by name, 0 when the server does not answer.
    xcb_atom_t atom(const char* name) const;

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// The connection to `name` made on first use and made again once broken;
// null while the server cannot be reached.
class LazyConnection {
public:
    explicit LazyConnection(std::string name) : name_(std::move(name)) {}

    // `renewed` tells whether this call made a new connection: what the
    // caller had put on the old one is gone.
    X11Connection* get(bool* renewed = nullptr);

private:
    std::string name_;
    std::unique_ptr<X11Connection> connection_;
};

} // namespace orvanto
