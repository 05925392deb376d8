#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace orvanto {

// What the sound server told us: the kind of change and the object's index.
enum class EventoAudio : std::uint8_t {
    pronto,            // connected, with a default sink
    perso,             // the connection is gone (reconnecting)
    uscitaPredefinita, // the default sink changed, went or came (after "pronto")
    uscitaModificata,  // a sink's volume, mute or port changed
    sinkTolto,         // a sink was removed
    flussoNuovo,       // a playback stream appeared
    moduloTolto,       // a module was unloaded
};

// The process-wide registry of listeners of the sound server. Only a token
// travels to the connection, so an event that arrives after its listener
// was removed finds nothing and does nothing. Tokens start at 1 and only grow.
class AscoltiAudio {
public:
    using Gettone = std::int64_t;
    using Ascolto = std::function<void(EventoAudio, std::uint32_t)>;

    static Gettone registra(Ascolto ascolto);
    static void togli(Gettone gettone);
    // Calls the listener outside the lock; an unknown token does nothing.
    static void suona(Gettone gettone, EventoAudio evento, std::uint32_t indice);
    static std::size_t quanti();

private:
    static AscoltiAudio& registro();

    std::mutex mutex_;
    std::unordered_map<Gettone, Ascolto> ascolti_;
    Gettone ultimo_ = 0;
};

} // namespace orvanto
