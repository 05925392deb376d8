#pragma once

#include "audio/CatturaTap.hpp"
#include "platform/audio/SystemAudioTap.hpp"
#include "platform/dispatch/Clock.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanto {

class GuardiaAudio;
class WorkQueue;
class DispatchTimer;
class SessioneAudio;

// Runs the capture of this machine's sound for one owner and keeps it alive
// through output changes, server restarts, stalls and format changes; mutes
// the local output on request; reports the output's volume and mute; turns
// failures into notes and keeps counters. Its work runs on its own serial
// queue; the sound itself never passes through it.
class CatturaAudioTap : public std::enable_shared_from_this<CatturaAudioTap> {
public:
    using Passo = PassoCattura;
    using Esito = EsitoCattura;

    enum class Motivo : std::uint8_t { uscitaCambiata, servizioRiavviato, silenzioIO, formatoCambiato };
    static const char* testo(Motivo motivo);

    struct Uscita {
        std::uint32_t dispositivo = 0; // the output sink's index + 1; 0 = none
        std::optional<float> volume;
        bool muto = false;
        bool operator==(const Uscita&) const = default;
    };

    struct Conti {
        std::int64_t blocchi = 0;
        std::int64_t blocchiStrani = 0;
        std::int64_t saltiDelTempo = 0;
        std::int64_t campioniIngresso = 0;
        std::int64_t campioniConsegnati = 0;
        std::int64_t campioniScartati = 0;
        std::int64_t pubblicazioniRimandate = 0;
        std::int64_t rifacimenti = 0;
        std::int64_t rifacimentiFalliti = 0;
        std::int64_t mutiAccesi = 0;
        bool suonoVisto = false;
        double frequenzaIngresso = 0;
        std::optional<Esito> ultimoErrore;
        bool operator==(const Conti&) const = default;
    };

    // No `strato`: the process-wide connection, guarded by this executable
    // (GuardiaAudio::processo); otherwise `guardia` guards it (none: unguarded).
    // The work runs on `coda`, a serial queue; none: one of its own on `clock`.
    static std::shared_ptr<CatturaAudioTap> crea(std::shared_ptr<SystemAudioTap> strato = nullptr,
                                                 Clock& clock = Clock::steady(),
                                                 std::shared_ptr<GuardiaAudio> guardia = nullptr,
                                                 std::shared_ptr<WorkQueue> coda = nullptr);
    ~CatturaAudioTap();

    // Set by the owner before the start; called on the queue.
    std::function<void(const Uscita&)> suUscita;
    std::function<void(const std::string&)> suNota;

    // Return at once; the work and the callbacks run on the queue.
    void avvia(ConsegnaAudio::SuBlocco consegna, std::function<void(const Esito&)> esito = {});
    void zittisci(bool muto, std::function<void(const Esito&)> poi = {});
    // Synchronous; from any thread, the queue included.
    void ferma();

    bool zittito() const;
    Uscita uscita() const;
    Conti conti() const;
    // From outside the queue: waits until what is already queued has run.
    void aspetta();

private:
    CatturaAudioTap(std::shared_ptr<SystemAudioTap> strato, std::shared_ptr<WorkQueue> coda,
                    std::shared_ptr<GuardiaAudio> guardia);

    void avviaSullaCoda(ConsegnaAudio::SuBlocco consegna, const std::function<void(const Esito&)>& esito);
    void zittisciSullaCoda(bool muto, const std::function<void(const Esito&)>& poi);
    void corpoDellaFermata();
    void evento(EventoAudio evento, std::uint32_t indice);
    Uscita leggiUscita();
    void aggiornaUscita(bool forza);
    void avviaGuardiano();
    void giroDelGuardiano();
    Esito rifaiCattura(Motivo motivo);
    void dispositivoCambiato(Motivo motivo, bool smontaPrima);
    void rifaiMuto(Motivo motivo, bool smontaPrima);
    void registraEsito(const Esito& esito, const std::string& testo);
    void nota(const std::string& testo);
    static void aggiungi(Conti& conti, const ContiCattura& c);

    // The queue's own state.
    std::shared_ptr<SystemAudioTap> strato_;
    std::shared_ptr<WorkQueue> coda_;
    std::shared_ptr<SessioneAudio> sessione_;
    std::shared_ptr<ConsegnaAudio> consegna_;
    std::unique_ptr<CatturaTap> cattura_;
    std::unique_ptr<TapMuto> tapMuto_;
    bool mutoVoluto_ = false;
    bool avviata_ = false;
    int numeroCatture_ = 0;
    std::optional<AscoltiAudio::Gettone> ascolto_;
    // The output (index + 1) that the capture and its listening path serve:
    // its changes are reported, its removal or replacement rebuilds.
    std::uint32_t dispositivoAscoltato_ = 0;
    bool connessionePersa_ = false;
    bool percorsoNotato_ = false;
    std::unique_ptr<DispatchTimer> guardiano_;
    std::int64_t blocchiAlGiroPrima_ = -1;
    int giriFermi_ = 0;
    std::int64_t straniAlGiroPrima_ = 0;
    int giriDaSaltare_ = 0;

    // Any thread, under serraturaStato_.
    mutable std::mutex serraturaStato_;
    Uscita uscita_;
    bool zittito_ = false;
    Conti conti_;
    CatturaTap* catturaAccesa_ = nullptr;
    bool fermaRichiesta_ = false;
};

} // namespace orvanto
