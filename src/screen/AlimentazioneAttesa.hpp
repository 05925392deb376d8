#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvanto {

class WorkQueue;

// Holds that keep the screen machine awake while it waits for its sleeping
// main machine. The system answers later: a hold is asked at once and
// answered on the caller's queue.
class AlimentazioneAttesa {
public:
    struct Risposta {
        bool preso = false;
        // Why the system refused it.
        std::string rifiuto;
    };
    using SuRisposta = std::function<void(std::uint32_t id, const Risposta& risposta)>;

    virtual ~AlimentazioneAttesa() = default;

    // With `schermo` false the machine's sleep is held off; with true the
    // display's blanking and locking too. The id (from 1, never given twice)
    // once asked; none when nothing can be asked. `risposta` runs once on `coda`, unless the
    // hold is let go first; `coda` outlives the hold.
    virtual std::optional<std::uint32_t> prendiBlocco(bool schermo, const std::string& motivo, WorkQueue& coda,
                                                      SuRisposta risposta) = 0;
    // Gives the hold back, or drops the request still unanswered.
    virtual void lasciaBlocco(std::uint32_t id) = 0;
};

} // namespace orvanto
