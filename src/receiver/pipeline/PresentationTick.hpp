#pragma once

namespace orvanto {

class Clock;
class FramePresentationGate;
class LatestPixelBufferSlot;
class MetalRenderer;
class RenderSurface;

// One beat of the display link, as the receiver engine runs it: the beat is
// counted, and the slot's newest picture drawn into `layer` when the gate
// says so; every beat without a new draw counts as a repeated one. A failed
// draw leaves the gate as it was, so the next beat tries again.
void presentationTick(LatestPixelBufferSlot& slot, FramePresentationGate& gate, MetalRenderer& renderer,
                      RenderSurface& layer, const Clock& clock);

} // namespace orvanto
