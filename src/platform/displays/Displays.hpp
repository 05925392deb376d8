#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

class WorkQueue;

// One monitor of the X server: an enabled RandR output and the rectangle of
// its CRTC in root-window pixels.
struct DisplayInfo {
    // The RandR output's id: never 0, and the same for every user of the layer.
    std::uint32_t id = 0;
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The refresh rate of the monitor's mode in Hz; 0 when the mode does not say.
    double refreshRate = 0;
    bool builtIn = false;
    bool primary = false;
    // The head of the mirror set this monitor belongs to, itself included;
    // 0 when no other monitor shows the same rectangle.
    std::uint32_t mirrorHead = 0;
    // The output's "ORVANTO_NOME" property: the name this application gave
    // the virtual display it turned on there; empty for other outputs.
    std::string orvantoName;

    bool inMirrorSet() const { return mirrorHead != 0; }
    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

struct PointerPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The X server cannot be reached or has gone away.
class DisplaysError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The monitors of this machine. Calls are safe from any thread.
class Displays {
public:
    using ChangeHandler =
        std::function<void(const std::vector<DisplayInfo>& before, const std::vector<DisplayInfo>& after)>;

    // Stops delivering changes when destroyed; no handler runs after that.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~Displays() = default;

    // In the server's order of outputs. Throws DisplaysError.
    virtual std::vector<DisplayInfo> list() = 0;
    // In root-window pixels. Throws DisplaysError.
    virtual PointerPosition pointer() = 0;
    // Whether the monitors are powered (DPMS); true where the server has no DPMS.
    virtual bool awake() = 0;
    // Whether the X server answers a request now; false rather than a throw.
    // A server that went away is seen here, and the next call reaches one
    // that came back.
    virtual bool reachable() = 0;
    // `handler` runs on `queue` after every change of the list, with the list
    // before and after it. Throws DisplaysError.
    virtual std::unique_ptr<Observation> observe(WorkQueue& queue, ChangeHandler handler) = 0;

    // The X server named by `name` (DISPLAY when empty). Connects on first use.
    static std::shared_ptr<Displays> x11(std::string name = {});
    // The X server named by DISPLAY, one connection for the whole process.
    static Displays& shared();

    // eDP, LVDS and DSI outputs are panels built into the machine.
    static bool isBuiltInName(std::string_view outputName);
    // Fills `mirrorHead`: monitors with the same rectangle form a set headed
    // by the primary one when it is in the set, else by the lowest id.
    static void assignMirrorSets(std::vector<DisplayInfo>& displays);
};

} // namespace orvanto
