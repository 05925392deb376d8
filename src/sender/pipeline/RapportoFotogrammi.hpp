#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace orvanto {

class AmmissioneFotogrammi;
class StadioEncoder;

// The sender's frame-path report, every 5 s while frames are accepted: how
// fast the pointer moved against what was accepted and what the encoder
// put out, the rhythm of the frames that went out, the silences that ended
// in a late realignment, and what the frame limiter did. Runs on the
// capture queue, inside the frame handler.
class RapportoFotogrammi {
public:
    struct Fonti {
        AmmissioneFotogrammi* ammissione = nullptr;
        StadioEncoder* stadio = nullptr;
        // The capture's samples without news since the last read.
        std::function<std::int64_t()> senzaNovita;
        // Pointer positions sent since the last read; none without a pointer channel.
        std::function<std::optional<std::int64_t>()> posizioniInviate;
        std::function<void(std::string_view)> registra;
    };

    // `creazione`: the sender's creation, seconds on the capture's clock.
    RapportoFotogrammi(Fonti fonti, double creazione);

    void rapportoFotogrammi();

    // (values over 100, median, maximum) of a history in milliseconds.
    static std::tuple<std::int64_t, double, double> riassuntoMisure(std::vector<double> misure);

private:
    void registra(std::string_view testo) const;

    Fonti f_;
    double istanteLogPrecedente_;
    std::int64_t accettatiAlLogPrecedente_ = 0;
};

} // namespace orvanto
