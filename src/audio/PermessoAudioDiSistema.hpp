#pragma once

#include "audio/StatoAudio.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvanto {

// The permission to record the system's sound, for the whole process. The
// sound server grants no such permission: while it is reachable the
// recording is allowed, otherwise nobody can tell, and the permission rests
// on whether a real sound was ever captured. Safe from any thread.
struct PermessoAudioDiSistema {
    enum class Lettura : std::uint8_t { dato, negato, nonSiSa };

    using Lettore = std::function<std::optional<std::int32_t>()>;
    using Orologio = std::function<double()>;

    static constexpr double validita = 1.0;
    static constexpr const char* chiaveSuonoVisto = "audio.suonoVisto";

    // The source of raw readings (0 given, 1 denied, anything else or none:
    // cannot tell) and the time base of the cache, in seconds.
    static void lettore(Lettore lettore);
    static void orologio(Orologio orologio);

    static PermessoAudio permesso();
    // Cached: a reading at least `validita` old is answered still and
    // refreshed in the background, so the reader runs about once a second.
    static Lettura lettura();
    static Lettura leggiOra();
    static void ricordaSuonoVisto();
    static void nuovaSessione();
    static void dimentica();
    static bool suonoVistoInSessione();
    static bool suonoVistoSalvato();
    static std::string riga();

    // The default reader: 0 while the connection to the sound server is
    // ready, none otherwise.
    static std::optional<std::int32_t> leggiDaMacOS();
};

} // namespace orvanto
