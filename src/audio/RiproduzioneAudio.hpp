#pragma once

#include "audio/AscoltiUscita.hpp"
#include "audio/CassettaAudio.hpp"
#include "audio/ResaAudio.hpp"
#include "audio/RiproduzionePerSessione.hpp"
#include "foundation/stream/FinestraRipetizioni.hpp"
#include "platform/audio/AscoltiAudio.hpp"
#include "platform/audio/AudioOutput.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/dispatch/Clock.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

namespace orvanto {

class DispatchQueue;
class DispatchTimer;
class FlussoRiproduzione;
class ReadSource;
class SystemAudioTap;

// Plays one session's system sound on the receiver. Sealed packets arrive
// on its UDP port, are opened behind the replay window and go through the
// mailbox to the render side, which a playback stream on the default output
// pulls; sealed reports go back to the sender. The playback stream exists
// only while packets arrive: made on the first good packet, closed after
// 5 s of silence, remade when the server moves it or the default output
// changes.
//
// Network state lives on its own queue, the stream on another; the render
// thread only touches the render side. Made with std::make_shared: the
// handlers of its queues and of the sound server hold it weakly.
class RiproduzioneAudio final : public RiproduzionePerSessione,
                                public std::enable_shared_from_this<RiproduzioneAudio> {
public:
    using Conti = ContiRiproduzione;
    using Orologio = std::function<double()>;
    // Binds the socket to the address: 0 or the errno.
    using Lega = std::function<int(int fd, const sockaddr_in& dove)>;

    struct Ambiente {
        // None: the process-wide connection.
        std::shared_ptr<SystemAudioTap> suono;
        // None: a bind of its own, no sharing.
        Lega lega;
        // Whether a datagram must be dropped unopened, judged by where it
        // arrived (the message carries IP_PKTINFO); none: every one is read.
        std::function<bool(const msghdr&)> respinto;
        std::function<void(const std::string&)> log;
    };

    static constexpr std::size_t datagrammiPerEvento = 256;
    static constexpr double silenzioFine = 2.0;
    static constexpr double silenzioMotore = 5.0;

    // `orologio`: seconds, none for the steady clock. The queues' timers run on `clock`.
    explicit RiproduzioneAudio(const Crypto::SymmetricKey& chiave, bool conAscoltoUscita = true, Orologio orologio = {},
                               Ambiente ambiente = {}, Clock& clock = Clock::steady());
    ~RiproduzioneAudio() override;
    RiproduzioneAudio(const RiproduzioneAudio&) = delete;
    RiproduzioneAudio& operator=(const RiproduzioneAudio&) = delete;

    Richiamo suInizio() const override;
    void suInizio(Richiamo richiamo) override;
    Richiamo suFine() const override;
    void suFine(Richiamo richiamo) override;
    WorkQueue& codaRichiami() const override;
    void codaRichiami(WorkQueue& coda) override;

    // A snapshot of counters that never waits for the queues.
    Conti conti() const override;
    // Neither waits for the sound server: the stream is made and ended on
    // the engine queue, after the call has returned.
    std::uint16_t avvia(std::uint16_t portaPreferita) override;
    void ferma() override;
    // From outside its queues: waits until what is already queued on them
    // has run. A stop holds the player until the stream has ended there, so
    // an owner that lets go of a player just stopped may see it end on the
    // engine queue; a test waits here first to see it end on its own thread.
    void aspetta() const;

private:
    // Each written on one queue and read from any thread.
    struct ContiRete {
        std::atomic<std::int64_t> validi{0};
        std::atomic<std::int64_t> rifiutati{0};
        std::atomic<std::int64_t> ripetuti{0};
        std::atomic<std::int64_t> resocontiInviati{0};
        std::atomic<std::uint64_t> ultimoContatore{0};
        std::atomic<std::uint64_t> persiInRete{0};
        std::atomic<std::uint16_t> porta{0};
    };
    struct ContiMotore {
        std::atomic<bool> acceso{false};
        std::atomic<int> fatti{0};
        std::atomic<int> senzaFormato{0};
        std::atomic<int> nati{0};
        std::atomic<int> spenti{0};
    };

    // Network queue.
    void leggi();
    void ricevuto(std::size_t lunghezza, const sockaddr_in& da, double adesso);
    void batti();
    void mandaResoconto(bool suona, bool fine, double adesso);
    void chiudiRete();
    // Engine queue.
    void costruisci();
    void riprovaPiuTardi();
    void programmaRifacimento();
    void spegniMotore();
    void togliAscoltoUscita();
    // Any thread.
    void spara(bool inizio);
    std::int64_t nuovaGenerazione();
    // Under serraturaComandi_.
    void fermaBloccato();
    // Engine queue: the start of generation `generazione` is on or off.
    void comandoMotore(std::int64_t generazione, bool acceso);

    const Crypto::SymmetricKey chiave_;
    const bool chiaveValida_;
    const bool conAscoltoUscita_;
    const Orologio orologio_;
    const std::shared_ptr<SystemAudioTap> suono_;
    const Lega lega_;
    const std::function<bool(const msghdr&)> respinto_;
    const std::function<void(const std::string&)> log_;

    CassettaAudio cassetta_;
    ResaAudio resa_{cassetta_};
    AudioOutput uscita_;

    mutable std::mutex serraturaRichiami_;
    Richiamo suInizio_;
    Richiamo suFine_;
    WorkQueue* codaRichiami_;

    std::mutex serraturaComandi_;
    mutable std::mutex serraturaGenerazione_;
    std::int64_t generazione_ = 0;

    // Shared with the sound server's callbacks, which post to them.
    std::shared_ptr<DispatchQueue> codaRete_;
    std::shared_ptr<DispatchQueue> codaMotore_;

    // Network queue only.
    int fd_ = -1;
    std::array<std::uint8_t, 2048> buffer_{};
    FinestraRipetizioni finestra_;
    std::uint64_t numeroResoconto_ = 0;
    std::optional<sockaddr_in> mittente_;
    bool attivo_ = false;
    bool motoreChiesto_ = false;
    double ultimoValido_ = 0;
    double ultimoResoconto_ = 0;
    bool ultimoSuonaDetto_ = false;
    std::int64_t uscitiAlBattito_ = -1;
    std::int64_t suonatiAllAvvio_ = 0;
    std::optional<std::uint64_t> primoContatore_;
    std::uint64_t distinti_ = 0;
    ContiRete reteConti_;
    std::unique_ptr<ReadSource> lettura_;
    std::unique_ptr<DispatchTimer> battito_;

    // Engine queue only.
    // The start this queue serves: a timer armed for another does nothing.
    std::int64_t generazioneMotore_ = 0;
    std::unique_ptr<FlussoRiproduzione> motore_;
    std::optional<AscoltiUscita::Gettone> gettoneUscita_;
    std::optional<AscoltiAudio::Gettone> gettoneServer_;
    bool inFunzione_ = false;
    bool motoreVoluto_ = false;
    bool rifacimentoProgrammato_ = false;
    ContiMotore motoreConti_;
};

} // namespace orvanto
