#pragma once

// For tests only: a display system that makes displays as scripted and
// reports changes, sleep and wake from a thread of its own.

#include "platform/dispatch/Clock.hpp"
#include "platform/virtualdisplayhost/VirtualDisplayHost.hpp"

#include <memory>
#include <mutex>
#include <set>

namespace orvanto {

class FakeVirtualDisplayHost final : public VirtualDisplayHost {
public:
    // The monitor that is always there: id 1, 1920 × 1080 at the origin.
    static constexpr std::uint32_t principale = 1;

    // Delays are measured on `clock`.
    explicit FakeVirtualDisplayHost(Clock& clock);
    ~FakeVirtualDisplayHost() override;

    // Scripting.
    void setMissing(std::vector<std::string> names);
    void refuseCreate(bool refuse, CreateRefusal why = CreateRefusal::refused);
    // A new display lists one mode until `delay` has passed since its settings.
    void setRegistrationDelay(Clock::Duration delay);
    void refuseMode(std::int64_t width, std::int64_t height);
    void refuseSettings(bool refuse);
    void setModesUnreadable(bool unreadable);
    // Every later transaction fails at `step` ("begin", "set", "complete")
    // with `status`; an empty step lets them succeed again.
    void failTransactions(std::string step, std::int32_t status);
    // An applied mode shows `pixels` more on each side than asked.
    void setOffset(std::int64_t pixels);
    // The display's mode changes behind our back, to `pixelWidth` × `pixelHeight`.
    void drift(std::uint32_t display, std::int64_t pixelWidth, std::int64_t pixelHeight);
    // The display goes away behind our back.
    void removeBehindBack(std::uint32_t display);
    // A removal of `display` is told now, late: read before that display
    // was destroyed, or before its number came back for a new one.
    void reportRemoval(std::uint32_t display);
    void sleep();
    // `forget`: the display is no longer listed when the machine wakes.
    void wake(bool forget);
    void disconnect();
    void setPointer(std::optional<PointerSample> sample);

    // What was made.
    std::vector<Descriptor> descriptors() const;
    std::vector<ModeRequest> offered(std::uint32_t display) const;
    std::vector<Mode> applied() const;
    std::size_t transactions() const;
    std::vector<std::uint32_t> live() const;
    // Events posted to its thread and not yet run: none once it answers.
    void settle();

    std::vector<std::string> missing() override;
    std::uint32_t create(const Descriptor& descriptor) override;
    CreateRefusal lastCreateRefusal() override;
    std::optional<ModeRequest> makeMode(const ModeRequest& mode) override;
    bool applySettings(std::uint32_t display, bool hiDPI, const std::vector<ModeRequest>& modes) override;
    std::optional<std::vector<Mode>> modes(std::uint32_t display) override;
    std::optional<Mode> currentMode(std::uint32_t display) override;
    PixelSize pixelSize(std::uint32_t display) override;
    std::optional<TransactionFailure> applyMode(std::uint32_t display, const Mode& mode) override;
    void remove(std::uint32_t display) override;
    std::optional<std::vector<std::uint32_t>> activeDisplays() override;
    std::optional<PointerSample> pointer() override;
    std::unique_ptr<Observation> observe(Events events) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace orvanto
