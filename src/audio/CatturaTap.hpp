#pragma once

#include "audio/ConvertitoreA48k.hpp"
#include "platform/audio/SystemAudioTap.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace orvanto {

class SessioneAudio;

// The step of a capture's start that failed.
enum class PassoCattura : std::uint8_t { tap, uidDelTap, aggregato, formato, ioproc, avvio, nonAvviata, giaAvviata };

const char* testo(PassoCattura passo);
std::optional<PassoCattura> passoDaTesto(const std::string& testo);

// The result of a start step: success, or the step and its code (the sound
// server's error code, or one of the codes below).
struct EsitoCattura {
    static constexpr std::int32_t nessunOggetto = 2003329396; // 'what': done, but nothing came back
    static constexpr std::int32_t formatoInusabile = 560226676; // '!dat'
    static constexpr std::int32_t senzaFlusso = 560947818;      // '!obj': started before it was prepared
    static constexpr std::int32_t fermata = 1937010544;         // 'stop'
    static constexpr std::int32_t gia = 1852797029;             // 'nope'

    struct Errore {
        PassoCattura passo;
        std::int32_t codice;
        bool operator==(const Errore&) const = default;
    };

    static EsitoCattura riuscito() { return {}; }
    static EsitoCattura errore(PassoCattura passo, std::int32_t codice) { return EsitoCattura{Errore{passo, codice}}; }

    bool ok() const { return !fallito.has_value(); }
    bool operator==(const EsitoCattura&) const = default;

    std::optional<Errore> fallito;
};

// Counters of one capture, written only by its IO thread.
struct ContiCattura {
    std::int64_t blocchi = 0;
    std::int64_t blocchiStrani = 0;
    std::int64_t saltiDelTempo = 0;
    std::int64_t campioniIngresso = 0;
    std::int64_t campioniConsegnati = 0;
    std::int64_t campioniScartati = 0;
    std::int64_t pubblicazioniRimandate = 0;
    bool suonoVisto = false;
    bool operator==(const ContiCattura&) const = default;
};

// Where the 48 kHz blocks go, from one start of the manager to its stop; the
// last sample delivered survives a rebuild, so the next capture fades in
// from it. Written by one IO thread at a time.
class ConsegnaAudio {
public:
    using SuBlocco = std::function<void(const float* sinistro, const float* destro, int quanti)>;
    explicit ConsegnaAudio(SuBlocco suBlocco) : suBlocco(std::move(suBlocco)) {}

    SuBlocco suBlocco;
    float ultimoS = 0;
    float ultimoD = 0;
};

// One capture of the session sink's monitor: a record stream, resampled to
// 48 kHz stereo and handed to the ConsegnaAudio. Each new capture drops its
// first 2 048 frames and fades the next 240 in from the last value
// delivered. prepara/accendi/spegni/smonta run on the manager's queue;
// blocco() on the IO thread, which alone writes the counters and the fade.
class CatturaTap {
public:
    static constexpr int scartoIniziale = 2'048;
    static constexpr int dissolvenza = 240;
    static constexpr std::size_t frameMassimi = 16'384;

    CatturaTap(int numero, std::shared_ptr<SystemAudioTap> strato, std::shared_ptr<SessioneAudio> sessione,
               std::shared_ptr<ConsegnaAudio> consegna);
    ~CatturaTap();
    CatturaTap(const CatturaTap&) = delete;
    CatturaTap& operator=(const CatturaTap&) = delete;

    // Session sink, its monitor, the listening path (unless muted), the
    // converter and a corked record stream; nothing started. A failure
    // leaves no stream behind.
    EsitoCattura prepara();
    // Uncorks: 0 or the server's code.
    int accendi();
    void spegni();
    // Disconnects the stream (the session's sink and loopback stay).
    void smonta();
    // Publishes the counters while the stream is stopped.
    void pubblica();
    ContiCattura pubblicati() const;

    // The IO thread's work for one block.
    void blocco(const BloccoIO& dati);

    int numero() const { return numero_; }
    double frequenza() const { return frequenza_; }

private:
    void pubblicaSeLibero();

    int numero_;
    std::shared_ptr<SystemAudioTap> strato_;
    std::shared_ptr<SessioneAudio> sessione_;
    std::shared_ptr<ConsegnaAudio> consegna_;
    std::unique_ptr<ConvertitoreA48k> convertitore_;
    std::unique_ptr<FlussoRegistrazione> flusso_;
    bool ioAcceso_ = false;
    double frequenza_ = 48'000;
    int daScartare_ = scartoIniziale;
    int dissolti_ = 0;
    float partenzaS_ = 0;
    float partenzaD_ = 0;
    double tempoAtteso_ = -1;
    ContiCattura miei_;
    mutable std::mutex serraturaConti_;
    ContiCattura pubblicati_;
};

// Local output muted: while it runs, nothing of the session reaches the
// user's output (the listening path is unloaded). smonta() loads a fresh one.
class TapMuto {
public:
    explicit TapMuto(std::shared_ptr<SessioneAudio> sessione) : sessione_(std::move(sessione)) {}
    EsitoCattura accendi();
    EsitoCattura smonta();

private:
    std::shared_ptr<SessioneAudio> sessione_;
};

} // namespace orvanto
