#pragma once

#include "foundation/ErrorCode.hpp"
#include "sender/GuardiaCattura.hpp"
#include "sender/SceltaSchermo.hpp"
#include "sender/SchermoDellaSessione.hpp"
#include "sender/pipeline/StadioEncoder.hpp"
#include "sender/pipeline/VideoEncoder.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

class CursorTracker;
class Displays;
class LoginSession;
struct ScreenCaptureError;
class SvegliaSchermo;

// A sender session once its receiver has answered: the virtual display
// fitted to the receiver and made off the main queue, the pointer channel,
// the screen wake, the capture and its guard, the frames' way through
// admission and the encoder stage, the density changes, the statistics.
//
// Main queue, except the frame path, which runs on the capture queue and
// keeps its own state apart (PercorsoFotogrammi): the capture's frame
// handler holds that, never the session.
class SessioneMittente final : public SchermoDellaSessione {
public:
    // What tests put in place of the machine's own.
    struct Opzioni {
        // The monitors: the virtual display's current size, power and mirroring.
        std::shared_ptr<Displays> displays;
        std::shared_ptr<LoginSession> login;
        std::function<std::shared_ptr<VideoEncoder>(std::int32_t, std::int32_t)> creaEncoder;
        std::function<std::shared_ptr<CursorTracker>(std::uint32_t, std::function<void(std::vector<std::uint8_t>)>)>
            creaTracker;
        std::function<std::shared_ptr<SvegliaSchermo>(std::uint32_t, std::int64_t, std::function<double()>,
                                                       std::function<void()>)>
            creaSveglia;
        std::function<GuardianoCattura::Orologi()> orologi;
        std::function<bool()> permesso;
        // Where the display is made, off the main queue (GlobalQueue in the application).
        std::function<bool(std::function<void()>)> fuoriDalMain;
        // What the receiver declared (the Bonjour browser's readers in the application).
        std::function<SceltaSchermo::Dichiarazioni()> dichiarazioni;
        // The receiver's screen code, from which the display takes a lasting identity.
        std::function<std::optional<std::string>()> codiceRicevitore;
    };

    SessioneMittente(Motore& motore, Opzioni opzioni = {});
    ~SessioneMittente() override;

    void avvia(const std::string& destinazione, std::uint64_t sessione) override;
    bool creazioneInCorso() const override { return creazioneInCorso_; }
    void pipelineAvviata(const EncoderProfile& profilo) override;
    void profiloCambiato(const EncoderProfile& profilo) override;
    void richiediKeyframe() override;
    void ferma(Fine fine) override;
    bool cambiaDensita(double densita) override;

    // The post-start density check of session `sessione`.
    void correzioneDensitaDopoAvvio(std::uint64_t sessione);

    // For tests.
    std::shared_ptr<VideoEncoder> encoder() const;
    bool hasTracker() const { return cursorTracker_ != nullptr; }

private:
    struct PercorsoFotogrammi;
    struct Ancora;

    void costruisciPercorso();
    void costruisciGuardia();
    static void sulMainDi(const std::shared_ptr<Ancora>& ancora, std::function<void(SessioneMittente&)> lavoro);
    void sulMain(std::function<void(SessioneMittente&)> lavoro);
    Displays& schermi() const;
    void dopo(double secondi, std::function<void(SessioneMittente&)> lavoro);
    void schermoPerSessione(std::function<void(bool)> fatto);
    void creazioneFinita(std::optional<std::uint32_t> displayID, std::optional<std::string> errore,
                         std::optional<ErrorCode> codice, std::optional<std::string> chiaveTesto,
                         const VirtualDisplayConfig& config, std::function<void(bool)> fatto);
    void avviaCattura(bool pronto, std::uint64_t sessione, const std::string& destinazione);
    void avviaFlussoCattura(std::optional<std::uint32_t> displayID, std::uint64_t sessione,
                            const std::string& destinazione);
    void catturaAvviata(std::uint64_t sessione, const std::string& destinazione);
    void catturaNonAvviata(std::uint64_t sessione, const std::string& destinazione, const ScreenCaptureError& errore);
    void catturaRiuscita(const std::string& destinazione);
    void chiusaPerCatturaMuta();
    std::optional<std::pair<std::int64_t, std::int64_t>> rasterAttuale(std::uint32_t displayID) const;
    GuardiaCattura::StatoSchermo statoSchermo() const;
    void registra(const std::string& testo) { motore_.registra(testo); }

    Motore& motore_;
    Opzioni opzioni_;
    std::shared_ptr<Ancora> ancora_;
    std::shared_ptr<PercorsoFotogrammi> percorso_;
    std::shared_ptr<GuardiaCattura> guardia_;
    std::shared_ptr<CursorTracker> cursorTracker_;
    std::shared_ptr<SvegliaSchermo> svegliaSchermo_;
    bool creazioneInCorso_ = false;
};

} // namespace orvanto
