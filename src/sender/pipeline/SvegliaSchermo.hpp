#pragma once

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchTimer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace orvanto {

class Displays;
class WorkQueue;

// Keeps the captured monitor delivering pictures while the pointer moves
// over it: the pointer travels apart from the picture, and a still monitor
// gives the capture nothing new to send. On each beat that falls within a
// short tail after the last movement it asks the capture for a picture.
// Nothing is painted for it: on an X server without a compositor a wake
// pixel would be opaque and show in every picture.
//
// Main queue only. Held in a shared_ptr: its beat holds it weakly.
class SvegliaSchermo : public std::enable_shared_from_this<SvegliaSchermo> {
public:
    struct Ambiente {
        std::shared_ptr<Displays> displays;
        WorkQueue* mainQueue = nullptr;
        // The monotonic clock of the pointer's last-movement instant.
        Clock* clock = nullptr;

        // DISPLAY's server, the process's main queue, the steady clock.
        static Ambiente sistema();
    };

    // ORVANTO_SVEGLIA / "mittente.sveglia", true by default.
    static bool attiva();
    // Seconds on `clock`, the time base of the last-movement instant.
    static double secondi(const Clock& clock);
    static void log(std::string_view message);

    // Beats `battitiAlSecondo` times a second (at least once) when the monitor
    // `displayID` is among the system's; otherwise stays inert.
    // `chiediFotogramma` asks the capture for its next picture.
    static std::shared_ptr<SvegliaSchermo> create(std::uint32_t displayID, std::int64_t battitiAlSecondo,
                                                  std::function<double()> istanteUltimoMovimento,
                                                  std::function<void()> chiediFotogramma,
                                                  Ambiente ambiente = Ambiente::sistema());
    ~SvegliaSchermo();

    SvegliaSchermo(const SvegliaSchermo&) = delete;
    SvegliaSchermo& operator=(const SvegliaSchermo&) = delete;

    // Ends the beat; safe more than once.
    void ferma();

private:
    SvegliaSchermo(std::uint32_t displayID, std::function<double()> istanteUltimoMovimento,
                   std::function<void()> chiediFotogramma, Ambiente ambiente);
    void avvia(std::int64_t battitiAlSecondo);
    void battito();

    Ambiente ambiente_;
    std::optional<DispatchTimer> timer_;
    std::uint32_t displayID_;
    std::function<double()> istanteUltimoMovimento_;
    std::function<void()> chiediFotogramma_;
    double coda_;
    std::int64_t risvegli_ = 0;
    std::int64_t battiti_ = 0;
    double ultimoLog_;
};

} // namespace orvanto
