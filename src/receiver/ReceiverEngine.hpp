#pragma once

#include "foundation/RoleEngine.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvanto {

// The receiver role's engine. Not built yet: starting it only logs that the
// role is not available, and nothing runs.
class ReceiverEngine : public RoleEngine {
public:
    // The 1-second rhythm check: drawing verdict, drawn and decoded frames
    // per second.
    std::function<void(bool verdetto, int disegnati, int decodificati)> suRitmoSchermo;
    // The running session's audio key.
    std::function<std::optional<std::vector<std::uint8_t>>()> chiaveAudio;
    // The sender has been silent past the engine's limit.
    std::function<void()> onConnessionePersa;
    // The receiver's "?" button.
    std::function<void()> onShowTutorial;
    // Keeps the small status window hidden.
    bool finestrellaNascosta = false;

    void start() override;
    void stop() override;

    // What start does, logged as an automatic start.
    virtual void avviaSubito();
};

} // namespace orvanto
