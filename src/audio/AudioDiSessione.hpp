#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// The system audio of a screen session, sent to the other device beside the
// video. Not built yet: no session gets one.
class AudioDiSessione {
public:
    using Registra = std::function<void(const std::string&)>;

    // The current object when it still serves the same device; otherwise a
    // new one, or none when none can be made (always none for now).
    static std::shared_ptr<AudioDiSessione> perSessione(std::optional<std::vector<std::uint8_t>> chiaveAudio,
                                                        std::optional<std::uint16_t> portaAudio,
                                                        std::optional<std::string> chiaveDispositivo, bool iOS,
                                                        std::shared_ptr<AudioDiSessione> attuale, Registra registra);

    virtual ~AudioDiSessione() = default;

    virtual void avvia(const std::string& destinazione, std::optional<std::string> sorgente);
    // Capture and sending stop; the object lives on.
    virtual void interrompi(const std::string& motivo);
    // For good.
    virtual void finisci(const std::string& motivo);
    // The device's audio choice changed.
    virtual void riconsidera();
};

} // namespace orvanto
