#pragma once

#include "audio/GuardiaAudio.hpp"
#include "platform/audio/SystemAudioTap.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace orvanto {

// What a capture does to the sound server, and undoes: a private session
// sink (a null sink named orvanto_<pid>_<n>) onto which the user's playback
// streams are moved, and a loopback from its monitor back to the user's
// output (the default sink, never ours) so that the user still hears them.
// Muted, the loopback is unloaded: no path from the session to any output
// exists. Nothing persistent of the user changes (default sink, volumes,
// mutes, stored stream devices). Used on the manager's queue only.
class SessioneAudio {
public:
    static constexpr const char* chiaveClient = "orvanto.proprietario.client";

    // `guardia`, when given, must run before any sink of ours exists.
    explicit SessioneAudio(std::shared_ptr<SystemAudioTap> strato, std::shared_ptr<GuardiaAudio> guardia = nullptr);

    // Finds our sink or loads a new one at the output's rate and channels:
    // 0 or the server's code (the errno of a guard that cannot start).
    // Before a new sink, leftovers of departed owners are restored.
    int assicuraSink();
    const std::string& monitor() const { return monitor_; }
    int frequenza() const { return frequenza_; }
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

private:
    bool nostro(const std::string& nomeSink) const;
    void riportaFlussi(std::uint32_t daSink);

    std::shared_ptr<SystemAudioTap> strato_;
    std::shared_ptr<GuardiaAudio> guardia_;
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
};

} // namespace orvanto
