#pragma once

#include "platform/audio/SystemAudioTap.hpp"
#include "platform/capturedevices/BusUSB.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFrame;

namespace orvanto {

class WorkQueue;

// A USB video-capture device as udev lists it; every text is cleaned
// (nomeUdev).
struct DispositivoCattura {
    // How `nodo` is opened: a V4L2 device, or, for tests behind a made-up
    // list, a libavfilter graph or a media file read as it grows, whose
    // extension names its demuxer (".mjpeg", ".h264").
    enum class Tipo { video4linux2, lavfi, file };

    std::string id; // ID_SERIAL, else ID_PATH
    std::string nome;
    std::string nodo;
    DispositivoSulBus usb;
    // The PulseAudio source, or ALSA's "hw:N" without a server; empty: none.
    std::string ingressoAudio;
    Tipo tipo = Tipo::video4linux2;

    bool operator==(const DispositivoCattura&) const = default;
};

// A sound card's udev record.
struct SchedaSuono {
    std::string idPath; // ID_PATH
    std::string sysfs;  // the card's devpath, "/devices/.../sound/cardN"
    int numero = 0;
};

// The server's capture source of `scheda`, found by its "sysfs.path" or
// "device.bus_path"; ALSA's "hw:N" when no server answered (`sorgenti`
// absent); empty when the server has none for it.
std::string ingressoAudio(const SchedaSuono& scheda, const std::optional<std::vector<SorgenteAudio>>& sorgenti);

// One decoded picture; its planes stay valid while it lives.
class ImmagineCattura {
public:
    explicit ImmagineCattura(AVFrame* frame); // takes the reference
    ~ImmagineCattura();
    ImmagineCattura(const ImmagineCattura&) = delete;
    ImmagineCattura& operator=(const ImmagineCattura&) = delete;

    int larghezza() const;
    int altezza() const;
    int formato() const; // an AVPixelFormat
    const std::uint8_t* piano(int indice) const;
    int passo(int indice) const;

private:
    AVFrame* frame_;
};

// What a capture session tells, on `coda` (a serial queue that outlives it).
struct GestoriCattura {
    WorkQueue* coda = nullptr;
    std::function<void(std::shared_ptr<const ImmagineCattura>)> immagine;
    // The source ended or failed by itself, with libav's reason.
    std::function<void(const std::string& motivo)> fine;
};

// Where a capture session plays the device's sound.
struct SuonoCattura {
    // None: the session is silent.
    std::shared_ptr<SystemAudioTap> server;
    float volume = 1; // 0 or 1
};

// A device being read on a thread of its own.
class SessioneCattura {
public:
    virtual ~SessioneCattura() = default;
    // Returns once nothing of the session runs, its handlers included; a
    // dead device holds it only as long as a short poll, a sound server that
    // does not answer while the sound opens at most its time-out.
    virtual void ferma() = 0;
    // Of the sound, from now on.
    virtual void impostaVolume(float volume) = 0;
};

// Watches udev until it goes; no handler runs once it has gone.
class OsservazioneDispositivi {
public:
    virtual ~OsservazioneDispositivi() = default;
};

namespace CaptureDevices {

// The sound server's sources; none when it does not answer.
using SorgentiAudio = std::function<std::optional<std::vector<SorgenteAudio>>()>;

// The USB video-capture devices now, one entry per device, in udev's order.
// `sorgentiDelServer` (by default the process's connection's) is asked only
// when a device has a sound card.
std::vector<DispositivoCattura> elenco(const SorgentiAudio& sorgentiDelServer = {});

// `fatto` on `coda` for each video, sound or USB device added or removed;
// none when udev cannot be watched.
std::unique_ptr<OsservazioneDispositivi> osserva(WorkQueue& coda, std::function<void()> fatto);

// The device's sound is played when it has a sound input and `suono` a
// server: the sound input recorded there.
std::unique_ptr<SessioneCattura> apri(const DispositivoCattura& dispositivo, GestoriCattura gestori,
                                      SuonoCattura suono = {});

} // namespace CaptureDevices

} // namespace orvanto
