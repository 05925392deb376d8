#pragma once

#include "foundation/RoleEngine.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvanto {

// The sender role's engine. Not built yet: starting it only logs that the
// role is not available, and nothing runs.
class SenderEngine : public RoleEngine {
public:
    // Called when the engine wants the start window shown while its session
    // stays open.
    std::function<void()> onShowRolePickerRequested;

    void start() override;
    void stop() override;

    // Starts the role and at once the connection to a screen.
    virtual void avviaSubito();
    // Whether the capture-encode-send pipeline runs.
    virtual bool pipelineStarted() const;
    // The virtual display's identifier while that display is active.
    virtual std::optional<std::uint32_t> schermoVirtuale() const;
    // The device window's audio choice changed for `dispositivo`.
    virtual void audioCambiato(const std::string& dispositivo);
    // Whether the screen being extended onto took the new density.
    virtual bool chiediDensita(double densita);
    // Whether the pipeline now runs at `fotogrammi` frames per second.
    virtual bool scegliFotogrammi(int fotogrammi);
};

} // namespace orvanto
