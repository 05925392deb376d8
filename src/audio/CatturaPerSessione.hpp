#pragma once

#include <functional>
#include <optional>
#include <string>

namespace orvanto {

// What the session's audio policy needs of a capture of this machine's sound.
class CatturaPerSessione {
public:
    using SuUscita = std::function<void(std::optional<float> volume, bool muto)>;
    using SuNota = std::function<void(const std::string&)>;
    using Consegna = std::function<void(const float* sinistro, const float* destro, int quanti)>;

    virtual ~CatturaPerSessione() = default;

    // The local output's volume (none: unknown) and mute, once at the start
    // and at every change.
    virtual void suUscita(SuUscita suUscita) = 0;
    virtual void suNota(SuNota suNota) = 0;
    // Real, non-silent sound arrived since the start.
    virtual bool suonoVisto() const = 0;
    virtual bool zittito() const = 0;
    // `consegna` gets 48 kHz stereo blocks on the capture's real-time
    // thread; `esito` once: none on success, else the failure.
    virtual void avvia(Consegna consegna, std::function<void(std::optional<std::string>)> esito) = 0;
    virtual void zittisci(bool muto, std::function<void(bool riuscito)> poi) = 0;
    // Stops and undoes the mute.
    virtual void ferma() = 0;
};

} // namespace orvanto
