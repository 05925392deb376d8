#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace orvanto {

class SystemAudioTap;
class WorkQueue;

// Whether this machine can capture its system sound now: the connection to
// the sound server is ready with a default output. Cached, never waits. Its
// changes reach the listeners on `coda` (the application's main queue), each
// change once, so that a window can refresh.
class DisponibilitaAudio {
public:
    using Ascolto = std::function<void(bool disponibile)>;
    using Gettone = std::int64_t;

    DisponibilitaAudio(std::shared_ptr<SystemAudioTap> strato, WorkQueue& coda);
    ~DisponibilitaAudio();
    DisponibilitaAudio(const DisponibilitaAudio&) = delete;
    DisponibilitaAudio& operator=(const DisponibilitaAudio&) = delete;

    // Over the process-wide connection, told on the main queue.
    static DisponibilitaAudio& condivisa();

    bool disponibile() const;
    Gettone ascolta(Ascolto ascolto);
    void smettiDiAscoltare(Gettone gettone);

private:
    struct Nucleo;
    std::shared_ptr<Nucleo> nucleo_;
};

bool audioDiSistemaDisponibile();

} // namespace orvanto
