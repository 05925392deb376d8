#pragma once

#include "audio/InvioPerSessione.hpp"
#include "foundation/stream/FinestraRipetizioni.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/dispatch/Clock.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <netinet/in.h>

namespace orvanto {

class DispatchQueue;
class DispatchTimer;
class ReadSource;

// The sending end of a session's system sound: 48 kHz float blocks become
// 16-bit frames in a two-second ring; every 5 ms what has arrived is cut
// into packets of 240 frames, sealed with the session's key and sent over
// UDP to the receiver's audio port. Its sealed playback reports come back on
// the same socket and tell whether the other side plays.
//
// The packet counter runs for the life of the object across any number of
// openings, so that no nonce is used twice under one key; a key that ever
// served another sender is refused. Made with std::make_shared: its queue's
// handlers hold it weakly.
class InvioAudio final : public InvioPerSessione, public std::enable_shared_from_this<InvioAudio> {
public:
    using Conti = ContiInvioAudio;
    using Orologio = std::function<double()>;

    static constexpr int capienza = 96'000;
    static constexpr int capienzaAttesa = 8'192;
    static constexpr double suonaPer = 3.0;

    // `orologio`: seconds; none: the steady clock. The 5 ms drain runs on
    // `clock`.
    explicit InvioAudio(const Crypto::SymmetricKey& chiave, Orologio orologio = {}, Clock& clock = Clock::steady());
    ~InvioAudio() override;
    InvioAudio(const InvioAudio&) = delete;
    InvioAudio& operator=(const InvioAudio&) = delete;

    float volume() const override;
    void volume(float volume) override;
    bool muto() const override;
    void muto(bool muto) override;
    bool altroSuona() const override;
    Conti conti() const override;
    void apri(const std::string& verso, std::uint16_t porta, const std::optional<std::string>& da) override;
    void chiudi() override;
    void spingi(const float* sinistro, const float* destro, int quanti) override;

    // The local port of the open socket; 0 when closed.
    std::uint16_t portaLocale() const;

private:
    // Tests hold the ring's lock as the drain does.
    friend struct SerraturaAnelloDiProva;

    void chiudiSuCoda();
    void svuota();
    void emetti(std::size_t da, std::size_t a, bool muto, std::uint16_t volume);
    void leggiResoconti();
    // Under `anello_`.
    template <class Campione>
    void accoda(int quanti, Campione campione);
    void segnaBuco();

    const Crypto::SymmetricKey chiave_;
    const bool chiaveValida_;
    const Orologio orologio_;
    std::unique_ptr<DispatchQueue> coda_;
    std::mutex serraturaComandi_;

    // The ring; the real-time thread only ever tries its lock.
    mutable std::mutex anello_;
    std::vector<std::int16_t> anelloDati_;
    int anelloInizio_ = 0;
    int anelloQuanti_ = 0;
    bool anelloAperto_ = false;
    std::int64_t anelloGenerazione_ = 0;
    std::optional<int> anelloBucoDopo_;
    std::int64_t anelloScartati_ = 0;
    std::int64_t anelloFuori_ = 0;
    std::int64_t anelloAttese_ = 0;

    // The pushing thread's own, while the drain holds the ring.
    std::vector<std::int16_t> attesa_;
    int attesaQuanti_ = 0;
    std::int64_t attesaGenerazione_ = -1;
    std::int64_t attesaPersi_ = 0;
    std::int64_t attesaFallite_ = 0;
    bool attesaBuco_ = false;

    // The queue's own.
    int fd_ = -1;
    sockaddr_in destinazione_{};
    std::vector<std::int16_t> uscita_;
    std::vector<std::int16_t> inPreparazione_;
    std::uint64_t contatore_ = 0;
    FinestraRipetizioni finestraResoconti_;
    std::array<std::uint8_t, 2048> bufferResoconti_{};

    mutable std::mutex serratura_;
    float volume_ = 1.0f;
    bool muto_ = false;
    bool inSessione_ = false;
    Conti conti_;
    bool suonaVisto_ = false;
    double istanteSuona_ = 0;
    std::uint16_t portaLocale_ = 0;

    // Last: gone before the buffers their handlers use.
    std::unique_ptr<ReadSource> lettura_;
    std::unique_ptr<DispatchTimer> svuotamento_;
};

} // namespace orvanto
