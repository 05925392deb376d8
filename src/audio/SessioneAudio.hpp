#pragma once

#include "audio/GuardiaAudio.hpp"
#include "platform/audio/SystemAudioTap.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanto {

// What a capture does to the sound server, and undoes: a private session
// sink (a null sink named orvanto_<pid>_<n>) onto which the user's playback
// streams are moved, and a loopback from its monitor back to the user's
// output (the default sink, never ours) so that the user still hears them.
// Muted, the loopback is unloaded: no path from the session to any output
// exists. Nothing persistent of the user changes (default sink, volumes,
// mutes, stored stream devices): the server stores each of our moves as the
// stream's own choice, so what it stored before is written back. Used on
// the manager's queue only.
class SessioneAudio {
public:
    static constexpr const char* chiaveClient = "orvanto.proprietario.client";
    // The key the server stores our loopbacks' playback under: one,
    // whatever the launch, removed with each session sink as our record
    // streams' key is (their recording side shares that one).
    static constexpr const char* ricordoAscolto = "orvanto-ascolto";

    // `guardia`, when given, must run before any sink of ours exists.
    explicit SessioneAudio(std::shared_ptr<SystemAudioTap> strato, std::shared_ptr<GuardiaAudio> guardia = nullptr);

    // assicuraSink's code for a guard that cannot start ('gard'): its errno
    // is the system's, not the server's, and stays in erroreGuardia().
    static constexpr int senzaGuardia = 1734439524;

    // Finds our sink or loads a new one at the output's rate and channels:
    // 0, the server's code or senzaGuardia. Before a new sink, leftovers of
    // departed owners are restored.
    int assicuraSink();
    int erroreGuardia() const { return erroreGuardia_; }
    const std::string& monitor() const { return monitor_; }
    int frequenza() const { return frequenza_; }
    // The session sink's rate now (the server may change it to spare a
    // resampling); none without a sink.
    std::optional<int> frequenzaNominale();
    std::optional<std::uint32_t> sink() const { return sink_; }

    // The listening path, found or loaded (nothing while muted), then the
    // output's streams moved onto the sink: 0 or the server's code.
    int assicuraPercorso();
    bool percorsoPresente();
    // Muted: the loopback unloaded. Unmuted: a fresh one loaded.
    int muta();
    int smuta();
    bool muto() const { return muto_; }

    // The output now: the default sink, or the one we recorded when the
    // default is our own sink. The loopback follows it; its streams come
    // onto the session sink.
    std::optional<UscitaAudio> uscita();
    void seguiUscita();
    // Moves each playback stream on the output onto our sink, once per sink,
    // except module-made streams and our own.
    void spostaFlussi();

    // Each stream on our sink back to the current default sink (the
    // recorded output when that is ours), then loopback and sink unloaded.
    void ripristina();
    // The sink and loopback are gone with the server: forget them.
    void dimentica();
    // Our sinks (by name) whose owning client has left the server: restored.
    void ripristinaAvanzi();

    // The stem of our sinks' names: "orvanto_<pid>_".
    static std::string prefisso(long pid);
    // A session sink of a copy of us: named orvanto_<pid>_<n> and carrying
    // its owner's client. Another program's "orvanto_..." sink is not ours
    // to restore or unload.
    static bool nostro(const SinkAudio& sink);

private:
    bool nostroDiNome(const std::string& nomeSink);
    void riportaFlussi(std::uint32_t daSink);
    void annotaRicordi(const std::vector<FlussoAudio>& daSpostare);
    void rimettiRicordi();
    // What the server stored for our own streams: gone.
    void dimenticaRicordiNostri();

    std::shared_ptr<SystemAudioTap> strato_;
    std::shared_ptr<GuardiaAudio> guardia_;
    int erroreGuardia_ = 0;
    std::string prefisso_;
    int numero_ = 0;
    std::optional<std::uint32_t> moduloSink_;
    std::optional<std::uint32_t> sink_;
    std::string nomeSink_;
    std::string monitor_;
    int frequenza_ = 0;
    std::optional<std::uint32_t> loopback_;
    std::optional<UscitaAudio> uscitaRegistrata_;
    bool muto_ = false;
    std::set<std::uint32_t> spostati_;
    // What the server had stored under the key of each stream we moved
    // (none: no entry), before our first move of the session.
    std::map<std::string, std::optional<RicordoFlusso>> ricordiPrima_;
};

} // namespace orvanto
