#pragma once

#include "platform/displays/Displays.hpp"
#include "platform/displays/Punto.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class LoginSession;

// Extra screens made by this program: a display the system treats as a
// monitor, with modes of our choosing. Calls are safe from any thread;
// events run on the host's own thread.
class VirtualDisplayHost {
public:
    struct Cromaticita {
        double x = 0;
        double y = 0;
    };

    // What the new display presents of itself.
    struct Descriptor {
        std::string name;
        std::uint32_t vendorID = 0;
        std::uint32_t productID = 0;
        std::uint32_t serialNum = 0;
        std::int64_t maxPixelsWide = 0;
        std::int64_t maxPixelsHigh = 0;
        double widthMillimeters = 0;
        double heightMillimeters = 0;
        Cromaticita whitePoint, red, green, blue;
    };

    // A mode to offer: its pixel size and refresh rate.
    struct ModeRequest {
        std::int64_t width = 0;
        std::int64_t height = 0;
        double refreshRate = 0;
        bool operator==(const ModeRequest&) const = default;
    };

    // A mode as the display lists it: points and pixels differ for HiDPI.
    struct Mode {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t pixelWidth = 0;
        std::int64_t pixelHeight = 0;
        double refreshRate = 0;
        bool hiDPI() const { return pixelWidth != width || pixelHeight != height; }
        bool operator==(const Mode&) const = default;
    };

    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
    };

    // The step of a mode transaction that failed, and the status it gave.
    struct TransactionFailure {
        std::string step;
        std::int32_t status = 0;
    };

    struct PointerSample {
        Punto punto;
        // 0 when the pointer is on no monitor.
        std::uint32_t display = 0;
    };

    struct Events {
        // A transaction of ours on `display` is about to change it; told
        // before the change it makes.
        std::function<void(std::uint32_t display)> transactionBegins;
        // The monitors changed, by us or by anyone else.
        std::function<void(const std::vector<DisplayInfo>& before, const std::vector<DisplayInfo>& after)> changed;
        // The connection to the display system is gone: every display of ours with it.
        std::function<void()> lost;
        std::function<void()> willSleep;
        std::function<void()> didWake;
    };

    // No event runs once it is destroyed.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~VirtualDisplayHost() = default;

    // The names of what the display system lacks; empty when it can make displays.
    virtual std::vector<std::string> missing() = 0;
    // The new display's number, 0 when none could be made.
    virtual std::uint32_t create(const Descriptor& descriptor) = 0;
    // Why the last create() that answered 0 made nothing.
    enum class CreateRefusal { refused, noFreeOutput };
    virtual CreateRefusal lastCreateRefusal() = 0;
    // The mode as the display system can make it (a lower refresh rate where
    // the exact one cannot be made), none when refused.
    virtual std::optional<ModeRequest> makeMode(const ModeRequest& mode) = 0;
    // Offers `modes` on `display`, listed also as HiDPI where `hiDPI` is set.
    virtual bool applySettings(std::uint32_t display, bool hiDPI, const std::vector<ModeRequest>& modes) = 0;
    // None when the list cannot be read.
    virtual std::optional<std::vector<Mode>> modes(std::uint32_t display) = 0;
    virtual std::optional<Mode> currentMode(std::uint32_t display) = 0;
    // 0 × 0 when the display is not shown.
    virtual PixelSize pixelSize(std::uint32_t display) = 0;
    // Begin, set and complete; none when every step succeeded.
    virtual std::optional<TransactionFailure> applyMode(std::uint32_t display, const Mode& mode) = 0;
    virtual void remove(std::uint32_t display) = 0;
    // None when the list cannot be read.
    virtual std::optional<std::vector<std::uint32_t>> activeDisplays() = 0;
    virtual std::optional<PointerSample> pointer() = 0;
    virtual std::unique_ptr<Observation> observe(Events events) = 0;

    // A free output (VIRTUAL…, DUMMY…) of the X server `displayName`
    // (DISPLAY when empty) turned on beside the other monitors; sleep and
    // wake from `session` (the system's login session when null). Modes left
    // by a host of ours whose connection to the server has ended (a process
    // that was killed) are removed at once, with its output properties.
    static std::shared_ptr<VirtualDisplayHost> randr(std::string displayName = {},
                                                     std::shared_ptr<LoginSession> session = nullptr);
    // Removes at once what such a host left on `displayName`, with no host
    // kept: at launch, so that a killed copy's screen does not stay lit until
    // the next session.
    static void clearLeftovers(std::string displayName = {});
};

} // namespace orvanto
