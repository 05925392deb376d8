#pragma once

#include "foundation/stream/SigillatoreVista.hpp"
#include "peer/Messaggio.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvanto {

// What the view engine must produce.
struct ParametriVista {
    std::uint32_t schermo = 0; // the display to capture
    int larghezza = 0;         // even
    int altezza = 0;           // even
    bool hevc = false;
    int fotogrammi = 0;   // per second
    int banda = 0;        // starting bits per second
    int bandaMassima = 0; // bits per second
    std::string sorgente;     // this machine's IPv4 address on the link
    std::string destinazione; // the device's IPv4 address on the link
    std::uint16_t porta = 0;  // the device's UDP port
    bool operator==(const ParametriVista&) const = default;
};

// What the view engine reports.
struct EventoMotoreVista {
    enum class Tipo { nonPartito, partito, fermatoDalSistema, primoRiscontro, silenzio, schermoSparito };
    Tipo tipo;
    MotivoVista motivo = MotivoVista::nessuno; // why a start failed
    bool operator==(const EventoMotoreVista&) const = default;
};

// Captures a display, encodes it and sends the sealed frames to the device.
class MotoreVista {
  public:
    virtual ~MotoreVista() = default;

    // Called on the main queue.
    std::function<void(const EventoMotoreVista&)> suEvento;

    // Starts, or restarts with new parameters.
    virtual void avvia(const ParametriVista& parametri, std::shared_ptr<SigillatoreVista> sigillatore) = 0;
    virtual void chiediKeyframe() = 0;
    // Stops capturing and sending; the engine may be started again.
    virtual void ferma() = 0;
};

} // namespace orvanto
