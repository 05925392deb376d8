#pragma once

#include "platform/audio/SystemAudioTap.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvanto {

// A sound server in memory: sinks with their monitors, modules (null sinks
// and loopbacks), playback streams of clients, a default sink, and a tone
// generator that feeds the open record stream. The test's thread plays both
// the server's loop (events) and the IO thread (blocks). Faults: any call
// can be made to fail with a code, the connection can be lost and found.
class FakeSystemAudioTap final : public SystemAudioTap {
public:
    enum class Chiamata { caricaModulo, scaricaModulo, spostaFlusso, apriRegistrazione, accendi, apriRiproduzione };
    struct Modulo {
        std::string nome;
        std::map<std::string, std::string> argomenti;
    };

    // A server with "casse" (44.1 kHz stereo) as its default; our client is 7.
    FakeSystemAudioTap();

    // The server's side.
    std::uint32_t aggiungiSink(const std::string& nome, int frequenza, int canali);
    void togliSink(const std::string& nome);
    void impostaPredefinita(const std::string& nome);
    void impostaUscita(const std::string& nome, std::optional<float> volume, bool muto);
    // The sink's rate changes, as a server's may to spare a resampling.
    void impostaFrequenza(const std::string& nome, int frequenza);
    std::uint32_t aggiungiFlusso(const std::string& sink, std::uint32_t client);
    // The server restarted (everything its modules made is gone), or only
    // our client was dropped: then the modules stay and we come back as a
    // new client, since a running server never reuses a client's index.
    void perdiConnessione(bool serverRiavviato = true);
    void ritrovaConnessione();
    // The next `volte` calls of `chiamata` fail with `codice`.
    void fallisci(Chiamata chiamata, int codice, int volte = 1);

    // Tone: `frames` of a sine of `hz` at amplitude `ampiezza`, as blocks of
    // `perBlocco` frames of `canali` interleaved channels into the uncorked
    // record stream, on the caller's thread, timed by the generator's own
    // frame count. False when no stream records.
    bool suonaTono(std::size_t frames, double hz = 1'000, float ampiezza = 0.5f, int canali = 2,
                   std::size_t perBlocco = 480);
    // One block as it stands (odd ones included), on the caller's thread.
    // False when no stream records.
    bool consegna(const BloccoIO& blocco);
    // A hole: the generator's time moves on by `frames` without samples.
    void buco(std::size_t frames);

    // What the server holds now.
    std::map<std::uint32_t, Modulo> moduli() const;
    std::optional<std::uint32_t> sinkDelFlusso(std::uint32_t flusso) const;
    std::string nomeSink(std::uint32_t indice) const;
    // The source of the latest open record stream and whether it records.
    std::optional<std::pair<std::string, bool>> registrazione() const;
    int registrazioniAperte() const;
    // From now on, open playback streams are pulled `periodo` frames at a time.
    void suonaRiproduzioni(std::size_t periodo);
    int riproduzioniAperte() const;
    // What every playback stream played, interleaved stereo, in order.
    std::vector<float> riprodotto() const;

    // SystemAudioTap
    bool pronto() const override;
    std::optional<std::uint32_t> mioClient() override;
    std::optional<UscitaAudio> uscitaPredefinita() override;
    std::vector<SinkAudio> sinks() override;
    // The sinks' monitors.
    std::optional<std::vector<SorgenteAudio>> sorgenti() override;
    std::vector<FlussoAudio> flussi() override;
    std::optional<std::vector<std::uint32_t>> clienti() override;
    int caricaModulo(const std::string& nome, const std::string& argomenti, std::uint32_t& indice) override;
    int scaricaModulo(std::uint32_t indice) override;
    int spostaFlusso(std::uint32_t flusso, std::uint32_t sink) override;
    std::optional<std::vector<RicordoFlusso>> ricordi() override;
    int scriviRicordo(const RicordoFlusso& ricordo) override;
    int cancellaRicordo(const std::string& nome) override;
    int apriRegistrazione(const std::string& sorgente, int frequenza, Blocco blocco,
                          std::unique_ptr<FlussoRegistrazione>& flusso) override;
    // Played by nobody unless `suonaRiproduzioni` was called: then a
    // BufferSink pulls each open stream at the real pace. `suCambio` runs
    // when the default sink changes or the connection is lost.
    int apriRiproduzione(AudioOutput& uscita, std::function<void()> suCambio,
                         std::unique_ptr<FlussoRiproduzione>& flusso) override;

    struct Registrazione;
    struct Riproduzione;

private:
    struct Sink {
        SinkAudio info;
        std::optional<float> volume = 1.0f;
        bool muto = false;
    };
    int errore(Chiamata chiamata);                        // under mutex_
    void cambiaRiproduzioni();                            // not under mutex_
    void togliSinkBloccato(std::uint32_t indice);         // under mutex_
    std::optional<std::uint32_t> sinkPerNome(const std::string& nome) const; // under mutex_
    // `cambia` applied under mutex_ to the sink named `nome`, then told.
    void modificaUscita(const std::string& nome, const std::function<void(Sink&)>& cambia);

    mutable std::mutex mutex_;
    bool connesso_ = true;
    std::uint32_t mioClient_ = 7;
    std::uint32_t prossimo_ = 100;
    std::map<std::uint32_t, Sink> sinks_;
    std::map<std::uint32_t, FlussoAudio> flussi_;
    std::map<std::uint32_t, Modulo> moduli_;
    std::map<std::string, RicordoFlusso> ricordi_;
    std::string predefinita_;
    std::map<Chiamata, std::pair<int, int>> guasti_; // code, times left
    std::vector<Registrazione*> aperte_;
    std::size_t periodoRiproduzione_ = 0;
    std::vector<Riproduzione*> riproduzioni_;
    std::vector<float> riprodotto_;
    // Held while a block is delivered, so that closing a stream waits for it.
    mutable std::mutex io_;
    double tempo_ = 0; // the generator's frames: the calling thread's only
};

} // namespace orvanto
