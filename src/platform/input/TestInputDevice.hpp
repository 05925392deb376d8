#pragma once

// For tests only: a device of Xorg's "inputtest" driver, which posts what
// this side writes to its socket as the events of a real mouse, tablet or
// keyboard (with the mouse's smooth-scroll axes, which XTest devices lack).
// The server is the dummy one of TestXServer, given sections(): every write
// waits until the server has handled it.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace orvanto {

class TestInputDevice {
public:
    // The driver's wire: little structures, each led by its length and kind.
    struct Header {
        std::uint32_t length;
        std::uint32_t type;
    };
    enum Kind : std::uint32_t { clientVersion = 0, waitForSync = 1, motion = 2, button = 4, key = 5 };
    struct Valuators {
        std::uint32_t hasUnaccelerated = 0;
        std::uint8_t mask[8] = {};
        double values[64] = {};
        double unaccelerated[64] = {};

        void set(int axis, double value) {
            mask[axis / 8] |= static_cast<std::uint8_t>(1u << (axis % 8));
            values[axis] = value;
        }
    };
    struct Version {
        Header header;
        std::uint16_t major;
        std::uint16_t minor;
    };
    struct Motion {
        Header header;
        std::uint32_t isAbsolute;
        Valuators valuators;
    };
    struct Button {
        Header header;
        std::int32_t isAbsolute;
        std::int32_t button;
        std::uint32_t isPress;
        Valuators valuators;
    };
    struct Key {
        Header header;
        std::int32_t keyCode;
        std::uint32_t isPress;
    };

    // The axes of the driver's pointers.
    static constexpr int axisX = 0, axisY = 1, axisHorizontalScroll = 2, axisVerticalScroll = 3;
    // Units of its scroll axes per wheel click.
    static constexpr double scrollIncrement = 120;

    // Configuration for TestXServer: devices named by identifier, of the
    // driver's types ("Pointer", "PointerAbsolute", "Keyboard"), each with
    // its socket, and the layout that puts them to use.
    static std::string sections(const std::string& screen,
                                std::initializer_list<std::pair<std::string, std::string>> devices,
                                const std::string& folder) {
        std::string text, layout = "Section \"ServerLayout\"\n  Identifier \"l0\"\n  Screen \"" + screen + "\"\n";
        for (const auto& [name, type] : devices) {
            text += "Section \"InputDevice\"\n  Identifier \"" + name + "\"\n  Driver \"inputtest\"\n"
                    "  Option \"DeviceType\" \"" + type + "\"\n  Option \"SocketPath\" \"" + folder + "/" + name +
                    "\"\nEndSection\n";
            layout += "  InputDevice \"" + name + "\" \"SendCoreEvents\"\n";
        }
        return text + layout + "EndSection\n";
    }

    // Connects to the socket of the device, made once the server runs.
    TestInputDevice(const std::string& socketPath, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (fd_ < 0 && std::chrono::steady_clock::now() < end) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd_);
                fd_ = -1;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        // A server that stops answering fails the test, never hangs it.
        const timeval patience{10, 0};
        if (fd_ >= 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        Version version{{sizeof(Version), clientVersion}, 1, 1};
        Version answer{};
        if (fd_ >= 0 && !(send(version) && receive(&answer, sizeof answer))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~TestInputDevice() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TestInputDevice(const TestInputDevice&) = delete;
    TestInputDevice& operator=(const TestInputDevice&) = delete;

    bool connected() const { return fd_ >= 0; }

    bool move(const Valuators& valuators, bool absolute = false) {
        Motion event{{sizeof(Motion), motion}, absolute, valuators};
        return send(event) && sync();
    }
    bool press(int button, bool down) {
        Button event{{sizeof(Button), Kind::button}, 0, button, down, {}};
        return send(event) && sync();
    }
    bool type(int keycode, bool down) {
        Key event{{sizeof(Key), key}, keycode, down};
        return send(event) && sync();
    }

private:
    template <class Event>
    bool send(const Event& event) {
        return ::write(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
    }
    bool receive(void* into, std::size_t size) {
        auto* p = static_cast<char*>(into);
        for (std::size_t got = 0; got < size;) {
            const ssize_t n = ::read(fd_, p + got, size - got);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Returns once the server has handled every event written before.
    bool sync() {
        Header ask{sizeof(Header), waitForSync}, done{};
        return send(ask) && receive(&done, sizeof done);
    }

    int fd_ = -1;
};

} // namespace orvanto
