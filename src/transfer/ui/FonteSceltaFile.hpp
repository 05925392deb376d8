#pragma once

#include "transfer/MacTrovato.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class MotoreTrasferimento;

// What the quick picker of file destinations reads of the transfer engine
// and asks of it.
struct FonteSceltaFile {
    std::function<std::vector<MacTrovato>()> dispositivi;
    // The service name of the current target.
    std::function<std::optional<std::string>()> scelto;
    // Whether the target may change now.
    std::function<bool()> modificabile;
    // Transfer is on: listening, or asked to be.
    std::function<bool()> acceso;
    // Paused while another feature holds the link.
    std::function<bool()> sospeso;
    std::function<void(const std::string& servizio)> scegli;
    std::function<void()> accendi;
    // Keeps `osservatore` under `chiave` among the engine's change observers,
    // in place of one there under the same key.
    std::function<void(const std::string& chiave, std::function<void()> osservatore)> osserva;
    std::function<void(const std::string& chiave)> smetti;
    // Applies the stored send-widget settings.
    std::function<void()> applicaRiquadro;

    // Every operation on `motore`, which the closures keep.
    static FonteSceltaFile di(MotoreTrasferimento& motore);
    // Every operation on the shared engine, made on first use.
    static const FonteSceltaFile& predefinita();
};

} // namespace orvanto
