#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class ActiveWindow;
class Displays;
class RawInput;
class WorkQueue;

// Whether somebody is using this machine: the last key press, click or
// wheel step, the application in front, whether the screens are awake.
// Pointer motion is no use: the pointer drifts, and a user who only moves
// the mouse is not at work here.
class UserPresence {
public:
    struct AppDavanti {
        std::optional<std::int32_t> pid;
        // The window's WM_CLASS class name.
        std::optional<std::string> classe;
        friend bool operator==(const AppDavanti&, const AppDavanti&) = default;
    };
    using SuAttivazione = std::function<void(const AppDavanti&)>;

    class Osservazione {
    public:
        virtual ~Osservazione() = default;
    };

    // `inputGrezzo` on a connection of its own, so that presses under
    // another client's grab still arrive; `saverAttivo` tells whether the X
    // screen saver is on. Any part may be none: it then tells nothing.
    UserPresence(std::shared_ptr<RawInput> inputGrezzo, std::shared_ptr<ActiveWindow> finestraAttiva,
                 std::shared_ptr<Displays> schermi, std::function<bool()> saverAttivo);
    ~UserPresence();
    UserPresence(const UserPresence&) = delete;
    UserPresence& operator=(const UserPresence&) = delete;

    // The X server named by `display` (DISPLAY when empty).
    static std::shared_ptr<UserPresence> x11(std::string display = {});

    // Seconds on the boot clock since the last gesture; infinite before the
    // first one. Any thread.
    double secondiDallUltimoGesto() const;
    AppDavanti appDavantiAdesso();
    // Monitors powered and the X screen saver not on.
    bool schermiSvegli();
    // `suAttivazione` runs on `coda` each time another window comes in front.
    std::unique_ptr<Osservazione> osservaAttivazioni(WorkQueue& coda, SuAttivazione suAttivazione);

    // Seconds on a clock that keeps counting while the machine sleeps.
    static double orologio();

private:
    struct Stato;
    std::shared_ptr<Stato> stato_;
    std::shared_ptr<ActiveWindow> finestraAttiva_;
    std::shared_ptr<Displays> schermi_;
    std::function<bool()> saverAttivo_;
};

} // namespace orvanto
