#pragma once

#include "control/vista/CodaFotogrammiVista.hpp"
#include "control/vista/RegolaBandaVista.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/ReadSource.hpp"

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orvanto {

// Sends the screen view's sealed frame datagrams to the device over UDP: at
// most two frames waiting, passes of 64 datagrams on its own queue, keyframes
// spread out, a short back-off on a full buffer, a heartbeat every 0.8 s; it
// reads the device's acknowledgements on the same socket, adapts the bit
// rate to the loss they report and notices silence.
class InvioSchermoDelMac final : public std::enable_shared_from_this<InvioSchermoDelMac> {
  public:
    struct Misure {
        int pacchetti = 0;          // frame datagrams sent
        int battiti = 0;            // heartbeats sent
        int fotogrammiScartati = 0; // frames dropped from the queue
        int riscontriBuoni = 0;     // acknowledgements used
        int riscontriButtati = 0;   // datagrams read and discarded
        int keyframeChiesti = 0;    // keyframe requests passed on
        int persi = 0;              // datagrams that failed to send
        bool operator==(const Misure&) const = default;
    };

    // Why the sender could not open.
    struct Errore {
        struct Socket {
            int numero = 0;
            bool operator==(const Socket&) const = default;
        };
        // An address text that is not a usable IPv4 address.
        struct Indirizzo {
            std::string testo;
            bool operator==(const Indirizzo&) const = default;
        };
        struct Legame {
            int numero = 0;
            bool operator==(const Legame&) const = default;
        };
        std::variant<Socket, Indirizzo, Legame> caso;

        std::string descrizione() const;
        bool operator==(const Errore&) const = default;
    };

    // The sender's surroundings; tests move time by hand and watch waits.
    struct Collaboratori {
        Clock* orologio = &Clock::steady();
        // Told every pause the sender takes on its queue (pacing, back-off).
        std::function<void(Clock::Duration)> suAttesa;
        // One datagram out; as sendto.
        std::function<ssize_t(int fd, std::span<const std::uint8_t>, const sockaddr_in&)> manda;
    };

    // Opens the socket, bound to `sorgente` and its interface; throws Errore.
    static std::shared_ptr<InvioSchermoDelMac> crea(const std::string& sorgente, const std::string& destinazione,
                                                    std::uint16_t porta, int banda, int bandaMassima,
                                                    Collaboratori collaboratori);
    static std::shared_ptr<InvioSchermoDelMac> crea(const std::string& sorgente, const std::string& destinazione,
                                                    std::uint16_t porta, int banda, int bandaMassima);
    ~InvioSchermoDelMac();
    InvioSchermoDelMac(const InvioSchermoDelMac&) = delete;
    InvioSchermoDelMac& operator=(const InvioSchermoDelMac&) = delete;

    // All called on the sender's queue; set before avvia().
    std::function<void()> suPrimoRiscontro;
    std::function<void(std::uint64_t)> suFotogrammaUscito;
    std::function<void()> suSilenzio;
    std::function<void()> suKeyframe;
    std::function<void(int)> suBanda;

    // Starts reading and the clock; once, and never after ferma().
    void avvia();
    // One frame as ready datagrams; any thread, never waits on the network.
    void accoda(std::vector<std::vector<std::uint8_t>> pacchetti, bool keyframe, std::uint64_t etichetta);
    // Waits for the queue, except on it.
    int bandaAttuale();
    // Any thread; the socket closes shortly after on the queue.
    void ferma();

    std::uint16_t portaLocale() const { return portaLocale_; }
    // Waits for the queue.
    Misure misure();

  private:
    struct Apertura;
    InvioSchermoDelMac(Apertura apertura, Collaboratori collaboratori);

    double adesso() const;
    void giro();
    void indietreggia();
    void programmaGiro(bool passoKeyframe);
    void leggi();
    void battito();
    void chiudi();
    void uscito(std::uint64_t etichetta);
    void riga(const std::string& testo) const;

    Collaboratori c_;
    DispatchQueue coda_;
    int fd_;
    sockaddr_in destinazione_;
    std::uint16_t portaLocale_;

    std::mutex serratura_;
    CodaFotogrammiVista fotogrammi_;
    bool battitoDaMandare_ = false;
    bool giroProgrammato_ = false;
    bool fermato_ = false;

    // Only on the queue.
    std::optional<ReadSource> lettura_;
    std::optional<DispatchTimer> orologio_;
    bool chiuso_ = false;
    Clock::Duration attesa_;
    bool ritentoProgrammato_ = false;
    double avvio_ = 0;
    std::optional<double> ultimoRiscontro_;
    bool primoRiscontroDetto_ = false;
    bool unFotogrammaUscito_ = false;
    std::optional<std::uint64_t> ultimaEtichettaUscita_;
    bool silenzioDetto_ = false;
    RegolaBandaVista regola_;
    Misure conti_;
};

} // namespace orvanto
