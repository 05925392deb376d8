#pragma once

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/video/SampleBuffer.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvanto {

class WorkQueue;

// What the frame path measured, for the statistics report. Instants are
// seconds on the capture's clock, histories milliseconds. The counters are
// totals for the life of the sender.
struct MisureFotogrammi {
    struct Riallineamento {
        double buco = 0;
        double fermoDa = 0;
        // -1 when the frame's age could not be measured.
        double eta = -1;
    };

    double ultimoAnticipoMs = 0;
    std::int64_t accettatiDalLimite = 0;
    std::int64_t scartatiDalLimite = 0;
    std::int64_t trattenutiRilasciati = 0;

    std::optional<double> istanteUltimoScarto;
    std::optional<double> istanteScartoSenzaRete;
    std::vector<double> anticipiScarto;
    std::vector<double> vuotiDopoScarto;
    std::vector<double> vuotiSenzaRete;
    std::optional<double> istanteUltimoAccettato;
    std::vector<double> intervalliUscita;
    std::vector<Riallineamento> riallineamenti;
};

// Decides, for every frame the capture delivers, whether it goes to the
// encoder stage now, later or never: it holds frames back while the virtual
// display settles (the start wait, a mode drift), and paces them to the
// target frame rate by their presentation times, setting an early frame
// aside for a one-shot timer that sends it unless a newer one comes first.
//
// Everything runs on the capture queue: the frames, the release timer and
// the changes of period and settle state, which the owner posts there.
// Held in a shared_ptr: the release timer holds it weakly.
class AmmissioneFotogrammi : public std::enable_shared_from_this<AmmissioneFotogrammi> {
public:
    using Nanosecondi = std::chrono::nanoseconds;

    struct Dipendenze {
        // The capture queue: the release timer runs on it, and its clock is
        // the one of presentation times and of every instant here.
        WorkQueue* codaCattura = nullptr;
        std::function<bool()> pipelineAvviata;
        std::function<bool()> correzioneDerivaRecente;
        // Seconds on the capture's clock; none while there is no pointer channel.
        std::function<std::optional<double>()> istanteUltimoMovimento;
        // The encoder stage.
        std::function<void(const SampleBuffer&)> consegna;
        // Asks the capture for a complete picture. A still screen sends no
        // frame after those held while the display settled, so one is asked
        // for when the wait is over.
        std::function<void()> chiediFotogramma;
        // The statistics report, due every 5 s of accepted frames.
        std::function<void()> rapporto;
        std::function<void(std::string_view)> registra;
    };

    static constexpr double ritmoRapporto = 5.0;
    static constexpr double tettoSospensione = 1.5;
    static constexpr double quieteDopoDeriva = 0.3;
    static constexpr double ritardoMinimoRilascio = 0.008;

    // Frame period of `fpsIniziali` (SenderConfig::fps() for the engine).
    static std::shared_ptr<AmmissioneFotogrammi> create(Dipendenze dipendenze, std::int64_t fpsIniziali);

    // ORVANTO_ATTESA_AVVIO / "mittente.attesaAvvio", 2500 ms by default, read at every check.
    static std::int64_t attesaAvvioMs();
    // One frame period: the timescale is 1 below 2 fps.
    static Nanosecondi periodoPer(std::int64_t fps);

    AmmissioneFotogrammi(const AmmissioneFotogrammi&) = delete;
    AmmissioneFotogrammi& operator=(const AmmissioneFotogrammi&) = delete;

    // The frame handler.
    void ammetti(const SampleBuffer& frame);
    // Drops the set-aside frame and its timer, if any.
    void scartaTrattenuto();
    // A new target rate: the next frame re-bases the deadline.
    void impostaFotogrammi(std::int64_t fps);
    // Back to the state before a session's first frame.
    void azzeraAssestamento();

    Nanosecondi targetFrameInterval() const { return targetFrameInterval_; }
    std::optional<Nanosecondi> nextFrameDeadline() const { return nextFrameDeadline_; }
    bool haTrattenuto() const { return fotogrammaTrattenuto_.has_value(); }
    std::int64_t trattenutiPerStabilita() const { return trattenutiPerStabilita_; }
    // The report reads and trims these.
    MisureFotogrammi& misure() { return misure_; }
    double ultimoLogScarti() const { return ultimoLogScarti_; }
    void segnaRapporto(double adesso) { ultimoLogScarti_ = adesso; }
    double adesso() const;

private:
    AmmissioneFotogrammi(Dipendenze dipendenze, std::int64_t fpsIniziali);

    bool schermoAssestato();
    void chiediDopoLAttesa();
    void trattieniFotogramma(const SampleBuffer& frame);
    void rilasciaTrattenuto();
    void consegna(const SampleBuffer& frame);
    double registraUscita(std::optional<Nanosecondi> pts);
    void registra(std::string_view testo) const;

    Dipendenze d_;
    Nanosecondi targetFrameInterval_;
    std::optional<Nanosecondi> nextFrameDeadline_;
    std::optional<SampleBuffer> fotogrammaTrattenuto_;
    std::optional<DispatchTimer> timerTrattenuto_;
    std::optional<DispatchTimer> timerRichiesta_;
    MisureFotogrammi misure_;
    // 0 at first, so that the first accepted frame reports.
    double ultimoLogScarti_ = 0;

    std::optional<Clock::TimePoint> primoFotogrammaDellaSessione_;
    std::optional<Clock::TimePoint> derivaVistaA_;
    std::optional<Clock::TimePoint> derivaFinitaA_;
    bool tettoSospensioneSuperato_ = false;
    std::int64_t trattenutiPerStabilita_ = 0;
    // The late realignment was said in the current spell of stillness,
    // which a gap of 200 ms or less ends.
    bool tardivoDetto_ = false;
};

} // namespace orvanto
