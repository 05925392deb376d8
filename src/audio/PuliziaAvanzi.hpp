#pragma once

#include "platform/audio/AscoltiAudio.hpp"

#include <memory>

namespace orvanto {

class DispatchQueue;
class SessioneAudio;
class SystemAudioTap;

// Puts right what a departed copy of us left on the sound server (our
// session sinks whose owning client is gone) each time the connection comes
// up: the first time and after each reconnect, with or without a capture
// running. The work runs on a queue of its own, never on the connection's.
class PuliziaAvanzi {
public:
    explicit PuliziaAvanzi(std::shared_ptr<SystemAudioTap> strato);
    ~PuliziaAvanzi();

    PuliziaAvanzi(const PuliziaAvanzi&) = delete;
    PuliziaAvanzi& operator=(const PuliziaAvanzi&) = delete;

    // Waits until the clean-ups already asked for have run.
    void aspetta();

private:
    std::shared_ptr<SystemAudioTap> strato_;
    std::shared_ptr<SessioneAudio> sessione_;
    // Destroyed before the session: the clean-ups still queued run first.
    std::shared_ptr<DispatchQueue> coda_;
    AscoltiAudio::Gettone gettone_ = 0;
};

} // namespace orvanto
