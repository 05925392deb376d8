#pragma once

#include "foundation/TettoDiRighe.hpp"
#include "foundation/stream/CursorPacket.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/displays/Displays.hpp"
#include "sender/pipeline/CursorShapeDetector.hpp"
#include "sender/pipeline/PassaggiPuntatore.hpp"
#include "sender/pipeline/StatoDuplicazione.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvanto {

class CursorImage;
class WorkQueue;

// Sends the pointer of the captured display sixty times a second as cursor
// datagrams, with the pointer's image whenever its shape changes, so that
// the receiver can draw it over a video that carries none. Positions are
// relative to the monitor under the pointer. Main queue only, except the two
// accessors the engine's statistics and the screen wake read. Held in a
// shared_ptr: its timer and its observation of the monitors hold it weakly.
class CursorTracker : public std::enable_shared_from_this<CursorTracker> {
  public:
    struct DisplayTarget {
        std::uint32_t displayID = 0;
    };
    using PacketHandler = std::function<void(std::vector<std::uint8_t> datagram)>;

    struct Ambiente {
        std::shared_ptr<Displays> displays;
        WorkQueue* mainQueue = nullptr;
        // Monotonic: every instant and age of the tracker is on it.
        Clock* clock = nullptr;
        // Opens the pointer-image layer at a start that wants shapes; a null
        // layer means no shapes.
        std::function<std::shared_ptr<CursorImage>()> apriImmagine;

        // DISPLAY's server and its XFixes, the process's main queue, the steady clock.
        static Ambiente sistema();
    };

    static constexpr int campioniAlSecondo = 60;
    // Lines about crossings allowed per the cap's window.
    static constexpr std::int64_t righePassaggi = 20;

    static std::shared_ptr<CursorTracker> create(std::uint32_t displayID, PacketHandler packetHandler,
                                                 Ambiente ambiente = Ambiente::sistema());
    ~CursorTracker();

    CursorTracker(const CursorTracker&) = delete;
    CursorTracker& operator=(const CursorTracker&) = delete;

    // Does nothing when already started.
    void start();
    // Safe at any time, also twice.
    void stop();
    void tick();

    // Any thread. Seconds on the clock of the Ambiente.
    double istanteUltimoMovimento() const;
    // Any thread: the records sent since the last call.
    std::int64_t prendiPosizioniInviate();

    void invia(CursorPacket record, std::span<const std::uint8_t> sprite = {});
    void inviaSeCambiato(const CursorPacket& record);

    static void registra(std::string_view message);

  private:
    CursorTracker(std::uint32_t displayID, PacketHandler packetHandler, Ambiente ambiente);

    double adesso() const;
    void nascosto(double adesso);
    void registraCambio(const StatoDuplicazione::Cambio& cambio, const SeguitoCursore& seguito,
                        const DisplayInfo& schermo);
    std::optional<std::span<const std::uint8_t>> disegnoDaAllegare(double adesso);
    void rigaStatistiche(double adesso);
    const DisplayInfo* schermoCon(std::uint32_t id) const;
    std::uint32_t copiaDi(std::uint32_t id) const;
    std::uint32_t primarioDi(std::uint32_t id) const;

    static constexpr double passato = -std::numeric_limits<double>::infinity();

    Ambiente ambiente_;
    DisplayTarget target_;
    PacketHandler packetHandler_;
    std::optional<DispatchTimer> timer_;
    std::uint32_t sequence_ = 0;
    std::optional<CursorPacket> lastSentPacket_;
    double lastSentAt_ = passato;
    StatoDuplicazione duplicazione_;
    PassaggiPuntatore passaggi_;
    TettoDiRighe tettoPassaggi_{righePassaggi, TettoDiRighe::finestraPredefinita};
    std::optional<DisplayInfo> schermoDelGiroPrima_;
    std::optional<double> ultimaRiconfigurazione_;
    double partitoAlle_ = 0;
    std::unique_ptr<Displays::Observation> osservatoreSchermi_;
    // The monitors as the last change left them: a tick reads no list.
    std::vector<DisplayInfo> schermi_;
    std::optional<CursorShapeDetector> shapeDetector_;
    std::optional<std::vector<std::uint8_t>> currentImageBlock_;
    double lastImageSentAt_ = passato;
    std::int64_t imageBurstRemaining_ = 0;
    std::int64_t disegniNuovi_ = 0;
    std::int64_t disegniRinviati_ = 0;
    mutable std::mutex contatoreLock_;
    std::int64_t posizioniInviate_ = 0;
    std::int64_t byteDisegni_ = 0;
    double ultimoLogDisegni_;
    std::int64_t ultimaX_ = std::numeric_limits<std::int64_t>::min();
    std::int64_t ultimaY_ = std::numeric_limits<std::int64_t>::min();
    double istanteUltimoMovimento_;
};

} // namespace orvanto
