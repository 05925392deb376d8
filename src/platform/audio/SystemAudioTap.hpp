#pragma once

#include "platform/audio/AscoltiAudio.hpp"
#include "platform/audio/AudioOutput.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

// The user's output as the server describes it.
struct UscitaAudio {
    std::uint32_t indice = 0;
    std::string nome;
    int frequenza = 0;
    int canali = 0;
    // sqrt of the linear gain of the mean channel volume, 0...1: the square
    // of it matches the server's cubic scale (50 % reads 0.354).
    std::optional<float> volume;
    bool muto = false;
    std::string porta;
};

struct SinkAudio {
    std::uint32_t indice = 0;
    std::string nome;
    std::string monitor;
    std::optional<std::uint32_t> modulo;
    int frequenza = 0;
    int canali = 0;
    std::map<std::string, std::string> proprieta;
};

// A source: a capture device, or a sink's monitor.
struct SorgenteAudio {
    std::string nome;
    bool monitor = false;
    std::map<std::string, std::string> proprieta;
};

// A playback stream (sink input).
struct FlussoAudio {
    std::uint32_t indice = 0;
    std::uint32_t sink = 0;
    std::optional<std::uint32_t> client;
    // The module that made it (a loopback, a filter): only for streams of no client.
    std::optional<std::uint32_t> modulo;
    // The key under which the server stores its device, volume and mute
    // (module-stream-restore.id); empty when none is stored.
    std::string ricordo;
};

// One entry of what the server stores for streams (module-stream-restore),
// as it reads back, so that it can be written back as it was.
struct RicordoFlusso {
    std::string nome;
    std::vector<int> canali;           // channel positions; empty with `volume`
    std::vector<std::uint32_t> volume; // per channel; empty: no volume stored
    std::string dispositivo;           // empty: no device stored
    bool muto = false;
    bool operator==(const RicordoFlusso&) const = default;
};

// One block of recorded float samples as the IO thread hands it on: like a
// buffer list, it may have no buffer, a first buffer without data, or a
// second mono buffer beside a mono first one.
struct BloccoIO {
    struct Buffer {
        const float* dati = nullptr;
        int canali = 0;
        std::size_t byte = 0;
    };
    int buffer = 0; // 0, 1 or 2 valid entries in `buffers`
    Buffer buffers[2];
    // The frame count of the stream before this block, when known.
    std::optional<double> tempo;
};

// A record stream, created corked.
class FlussoRegistrazione {
public:
    virtual ~FlussoRegistrazione() = default; // disconnects: no block after it returns
    virtual int accendi() = 0;                // uncork
    virtual int spegni() = 0;                 // cork
};

// What the server keeps of a playback stream, in bytes: the queue it holds
// and how much of it must be there before playing starts.
struct CodaRiproduzione {
    std::uint32_t tlength = 0;
    std::uint32_t prebuf = 0;
};

// A playback stream on the default sink, following it when it changes.
class FlussoRiproduzione {
public:
    virtual ~FlussoRiproduzione() = default; // disconnects: no render after it returns
    // As the server granted it last.
    virtual CodaRiproduzione coda() const = 0;
};

// The connection to the sound server (PulseAudio's protocol): one per
// process in the application, opened at launch, reconnecting each second
// while lost. Calls wait for the server's answer, at most `attesaMassima`,
// and return 0 or the server's error code; they must not be made from a
// listener. Listeners run one at a time on a thread of the connection's
// events and must only post work elsewhere. The first stream opened, of
// either kind, asks rtkit to give the connection's own thread (which renders
// and records) the real-time priority sound servers get for their clients;
// without rtkit it runs as it is, and one line says why.
class SystemAudioTap {
public:
    using Blocco = std::function<void(const BloccoIO&)>;
    // The server's code for a call made while the connection is down.
    static constexpr int connessioneChiusa = 11;
    // Its code for a name or index it does not know.
    static constexpr int nonEsiste = 5;
    // Its code for a call that got no answer in time. After one, calls
    // fail so at once until the server answers again: a stopped server
    // costs one wait, not one per call.
    static constexpr int senzaRisposta = 8;
    static constexpr std::chrono::milliseconds attesaMassima{3'000};

    virtual ~SystemAudioTap();

    // The real connection to `server` (empty: the user's default server).
    static std::shared_ptr<SystemAudioTap> pulse(std::string server = {});
    // The process-wide connection.
    static std::shared_ptr<SystemAudioTap> condivisa();

    // Connected and a default sink known; cached, never waits.
    virtual bool pronto() const = 0;
    // Our client's index on this server.
    virtual std::optional<std::uint32_t> mioClient() = 0;
    virtual std::optional<UscitaAudio> uscitaPredefinita() = 0;
    virtual std::vector<SinkAudio> sinks() = 0;
    // None when the server does not answer.
    virtual std::optional<std::vector<SorgenteAudio>> sorgenti() = 0;
    virtual std::vector<FlussoAudio> flussi() = 0;
    virtual std::optional<std::vector<std::uint32_t>> clienti() = 0;
    virtual int caricaModulo(const std::string& nome, const std::string& argomenti, std::uint32_t& indice) = 0;
    virtual int scaricaModulo(std::uint32_t indice) = 0;
    // The server stores every move as the stream's own choice of device.
    virtual int spostaFlusso(std::uint32_t flusso, std::uint32_t sink) = 0;
    // The stored entries; none when they cannot be read (no such module).
    virtual std::optional<std::vector<RicordoFlusso>> ricordi() = 0;
    // Replaces (or makes) the entry, for the streams that come next: a
    // live stream keeps what it has.
    virtual int scriviRicordo(const RicordoFlusso& ricordo) = 0;
    virtual int cancellaRicordo(const std::string& nome) = 0;
    // The key the server stores record streams of ours under, apart from
    // the user's: theirs stay as they are, ours can be removed.
    static constexpr const char* ricordoRegistrazione = "orvanto-cattura";
    // A corked record stream of float stereo at `frequenza` on `sorgente`,
    // never moved by the server and stored under ricordoRegistrazione;
    // `blocco` runs on the IO thread.
    virtual int apriRegistrazione(const std::string& sorgente, int frequenza, Blocco blocco,
                                  std::unique_ptr<FlussoRegistrazione>& flusso) = 0;
    // A playing stream of float stereo at 48 kHz on the default sink, with
    // the server's own volume and mute, about 10 ms deep, deeper for a while
    // after underruns. `uscita` renders on the IO thread and must outlive the
    // stream; `suCambio` runs where the listeners do when the server moves
    // the stream or the stream fails.
    virtual int apriRiproduzione(AudioOutput& uscita, std::function<void()> suCambio,
                                 std::unique_ptr<FlussoRiproduzione>& flusso) = 0;

    AscoltiAudio::Gettone ascolta(AscoltiAudio::Ascolto ascolto);
    void smettiDiAscoltare(AscoltiAudio::Gettone gettone);

protected:
    // Tells every listener, on the caller's thread.
    void suona(EventoAudio evento, std::uint32_t indice);

private:
    std::mutex mutex_;
    std::vector<AscoltiAudio::Gettone> gettoni_;
};

} // namespace orvanto
