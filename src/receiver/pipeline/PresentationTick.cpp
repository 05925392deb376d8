#include "receiver/pipeline/PresentationTick.hpp"

#include "platform/dispatch/Clock.hpp"
#include "receiver/pipeline/FramePresentationGate.hpp"
#include "receiver/pipeline/LatestPixelBufferSlot.hpp"
#include "receiver/pipeline/MetalRenderer.hpp"

#include <chrono>

namespace orvanto {

void presentationTick(LatestPixelBufferSlot& slot, FramePresentationGate& gate, MetalRenderer& renderer,
                      RenderSurface& layer, const Clock& clock) {
    renderer.contaBattito();
    const auto [picture, generation] = slot.take();
    if (!picture) {
        renderer.contaBattitoRipetuto();
        return;
    }
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count());
    if (!gate.shouldRender(generation, now)) {
        renderer.contaBattitoRipetuto();
        return;
    }
    if (renderer.render(picture, layer))
        gate.didRender(generation, now);
    else
        renderer.contaBattitoRipetuto();
}

} // namespace orvanto
