#pragma once

#include "audio/AmbienteAudioRicevitore.hpp"
#include "platform/crypto/Crypto.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class DispatchTimer;

// The receiver's sound of one screen session, one per session key: starts
// the player on the audio port and the Wi-Fi sink beside it, tells which
// port was bound, and logs when the other machine's sound starts and stops
// arriving, with statistics at most every 30 s while it arrives.
//
// Main queue only. Lives in a std::shared_ptr: the player's callbacks and
// the timer hold it weakly.
class AudioDelRicevitore : public std::enable_shared_from_this<AudioDelRicevitore> {
public:
    using Log = std::function<void(const std::string&)>;

    static constexpr std::uint16_t portaPreferita = 5001;
    static constexpr double intervalloStatistiche = 30.0;

    // None without a key; `attuale` when its key has the same bytes; else a
    // new controller for the key (the caller stops the old one).
    static std::shared_ptr<AudioDelRicevitore> perChiave(const std::optional<Crypto::SymmetricKey>& chiave,
                                                         std::shared_ptr<AudioDelRicevitore> attuale,
                                                         AmbienteAudioRicevitore ambiente, Log log);

    AudioDelRicevitore(const Crypto::SymmetricKey& chiave, AmbienteAudioRicevitore ambiente, Log log);
    ~AudioDelRicevitore();
    AudioDelRicevitore(const AudioDelRicevitore&) = delete;
    AudioDelRicevitore& operator=(const AudioDelRicevitore&) = delete;

    // The bound audio port, none when it could not be opened; while started,
    // the current port.
    std::optional<std::uint16_t> avvia();
    void ferma();

    const Crypto::SymmetricKey& chiave() const { return chiave_; }
    bool acceso() const { return acceso_; }
    bool arriva() const { return arriva_; }

private:
    void inizioArrivo();
    void fineArrivo(const std::string& motivo);
    void statistiche();
    void scrivi(const std::string& riga) const;

    const Crypto::SymmetricKey chiave_;
    AmbienteAudioRicevitore ambiente_;
    const Log log_;

    std::shared_ptr<RiproduzionePerSessione> riproduzione_;
    std::unique_ptr<PozzoPerAudio> pozzo_;
    std::uint16_t porta_ = 0;
    bool arriva_ = false;
    bool acceso_ = false;
    std::unique_ptr<DispatchTimer> giroTimer_;
    double ultimoRegistro_ = 0;
};

} // namespace orvanto
