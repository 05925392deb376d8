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
class PixelWindow;
class WorkQueue;

// Keeps the captured monitor changing while the pointer moves, so that the
// capture delivers pictures even when the pointer travels apart from them:
// a 1×1 window at the monitor's lower-left pixel repainted on each beat
// that falls within a short tail after the last movement. Main queue only.
class SvegliaSchermo {
public:
    struct Ambiente {
        std::shared_ptr<Displays> displays;
        WorkQueue* mainQueue = nullptr;
        // The monotonic clock of the pointer's last-movement instant.
        Clock* clock = nullptr;

        // DISPLAY's server, the process's main queue, the steady clock.
        static Ambiente sistema();
    };

    // The content of the wake window.
    struct VistaSveglia {
        bool chiaro = false;
        bool dipinge = false;
        bool opaco = false;

        // The premultiplied colour a repaint gives the pixel; none when it paints nothing.
        std::optional<std::uint32_t> colore() const;
    };

    // ORVANTO_SVEGLIA / "mittente.sveglia", true by default.
    static bool attiva();
    // Seconds on `clock`, the time base of the last-movement instant.
    static double secondi(const Clock& clock);
    static void log(std::string_view message);

    SvegliaSchermo(std::uint32_t displayID, std::int64_t battitiAlSecondo,
                   std::function<double()> istanteUltimoMovimento, Ambiente ambiente = Ambiente::sistema());
    ~SvegliaSchermo();

    SvegliaSchermo(const SvegliaSchermo&) = delete;
    SvegliaSchermo& operator=(const SvegliaSchermo&) = delete;

    void ferma();

private:
    void battito();

    Ambiente ambiente_;
    std::unique_ptr<PixelWindow> finestra_;
    std::optional<DispatchTimer> timer_;
    std::uint32_t displayID_;
    std::function<double()> istanteUltimoMovimento_;
    std::int64_t modoScelto_;
    double coda_;
    bool alternanza_ = false;
    std::int64_t risvegli_ = 0;
    std::int64_t battiti_ = 0;
    double ultimoLog_;
    VistaSveglia vista_;
};

} // namespace orvanto
