#pragma once

#include "platform/video/SampleBuffer.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace orvanto {

// Where the screen view's pictures come from: one source per start.
class SorgenteVista {
  public:
    // Why a start did not begin capturing.
    struct Errore {
        // The display was not among this machine's monitors.
        struct SchermoNonTrovato {
            std::uint32_t schermo = 0;
            bool operator==(const SchermoNonTrovato&) const = default;
        };
        // The list of monitors could not be had.
        struct Elenco {
            std::string testo;
            bool operator==(const Elenco&) const = default;
        };
        // The capture itself would not start; its own words.
        struct Avvio {
            std::string testo;
            bool operator==(const Avvio&) const = default;
        };
        std::variant<SchermoNonTrovato, Elenco, Avvio> caso;

        std::string descrizione() const;
        bool operator==(const Errore&) const = default;
    };

    using SuFotogramma = std::function<void(const SampleBuffer&)>;
    // Called at most once: nothing when capturing, else why not; not at all
    // when the stop came first.
    using Completamento = std::function<void(const std::optional<Errore>&)>;
    // The system ended a running capture; the reason.
    using SuFermata = std::function<void(const std::string&)>;

    virtual ~SorgenteVista() = default;

    // Returns at once; the callbacks come from the source's own threads.
    virtual void avvia(std::uint32_t schermo, int larghezza, int altezza, int fotogrammi, SuFotogramma suFotogramma,
                       Completamento completamento, SuFermata suFermata) = 0;
    // Returns at once.
    virtual void ferma() = 0;
};

} // namespace orvanto
