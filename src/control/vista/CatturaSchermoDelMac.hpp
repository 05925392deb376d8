#pragma once

#include "control/vista/SorgenteVista.hpp"
#include "platform/capture/CaptureStream.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/displays/Displays.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvanto {

// Captures one monitor, pointer drawn in, for the screen view: looks the
// monitor up by its output id (a few tries while one just attached is not
// yet listed), starts an X11 stream of it and hands on every new picture.
// One object serves one start.
class CatturaSchermoDelMac final : public SorgenteVista,
                                   public std::enable_shared_from_this<CatturaSchermoDelMac> {
  public:
    using Errore = SorgenteVista::Errore;

    // The machine as the capture reaches it; tests give their own X server.
    struct Collaboratori {
        CaptureStreamFactory fabbrica;
        // This machine's monitors; throws DisplaysError.
        std::function<std::vector<DisplayInfo>()> elenco;
        // Between two lookups.
        std::chrono::milliseconds pausa{100};
    };

    // On the X server named by DISPLAY.
    static std::shared_ptr<CatturaSchermoDelMac> crea();
    static std::shared_ptr<CatturaSchermoDelMac> crea(Collaboratori collaboratori);
    ~CatturaSchermoDelMac() override;
    CatturaSchermoDelMac(const CatturaSchermoDelMac&) = delete;
    CatturaSchermoDelMac& operator=(const CatturaSchermoDelMac&) = delete;

    void avvia(std::uint32_t schermo, int larghezza, int altezza, int fotogrammi, SuFotogramma suFotogramma,
               Completamento completamento, SuFermata suFermata) override;
    void ferma() override;

  private:
    struct Richiesta {
        std::uint32_t schermo;
        int larghezza;
        int altezza;
        int fotogrammi;
        Completamento completamento;
    };

    explicit CatturaSchermoDelMac(Collaboratori collaboratori);
    static void cercaSchermo(const std::weak_ptr<CatturaSchermoDelMac>& debole, Richiesta richiesta, int tentativi);
    void configuraEAvvia(Richiesta richiesta);
    void campione(const CapturedSample& campione);
    void fermataDalSistema(const CaptureError& errore);

    const Collaboratori c_;
    // Every call to the stream and every sample runs here.
    DispatchQueue coda_;

    // Guards everything below.
    std::mutex serratura_;
    std::shared_ptr<CaptureStream> stream_;
    bool fermata_ = false;
    SuFotogramma suFotogramma_;
    SuFermata suFermata_;
    std::int64_t senzaNovita_ = 0;
    std::int64_t gusci_ = 0;
    std::int64_t buoni_ = 0;
};

} // namespace orvanto
