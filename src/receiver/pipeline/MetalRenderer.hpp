#pragma once

#include "platform/dispatch/Clock.hpp"
#include "platform/renderer/Renderer.hpp"
#include "platform/renderer/SpriteLayer.hpp"
#include "receiver/pipeline/NotiziaStatistica.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace orvanto {

class RenderSurface;

// Draws the received screen's decoded pictures into the display window's
// surface through a Renderer: fitted with black bars, the sharp pipeline
// when scaled, the pointer above. Counts draws and the draws it had to skip,
// measures the display's true beat and the cadence of new pictures, and
// writes a statistics line about once a second.
//
// render(), contaBattito() and contaBattitoRipetuto() run on the display
// link's thread only (the GUI thread here), one at a time.
class MetalRenderer {
  public:
    // None when the renderer cannot be made; the reason is logged.
    static std::unique_ptr<MetalRenderer> init(const Renderer::Factory& factory,
                                               const Clock& clock = Clock::steady());

    // The graphics device the window's surface must be made for.
    const RenderDevice& device() const { return renderer_->device(); }

    // Draws the picture once; false when the draw was skipped (and counted).
    bool render(const std::shared_ptr<const PixelBuffer>& picture, RenderSurface& layer);
    // A beat of the display link, before the slot is looked at.
    void contaBattito() { ++battitiNellaFinestra_; }
    // A beat on which no new picture was drawn.
    void contaBattitoRipetuto() { ++battitiFotogrammaCorrente_; }

    // Safe from any thread.
    std::int64_t totalFramesRendered() const { return totalFramesRendered_.load(std::memory_order_relaxed); }
    // Draws of an unchanged picture for the pointer's sake: counted apart,
    // outside the frames drawn and the cadence.
    std::int64_t totalRidisegniPuntatore() const { return totalRidisegniPuntatore_; }
    std::int64_t totalDropsNoBuffer() const { return totalDropsNoBuffer_; }
    std::int64_t totalDropsNoDrawable() const { return totalDropsNoDrawable_; }
    std::int64_t totalDropsAltro() const { return totalDropsAltro_; }
    // Beats a picture stayed on screen → how many pictures stayed that long.
    const std::map<int, std::int64_t>& cadenza() const { return cadenza_; }

  private:
    MetalRenderer(std::unique_ptr<Renderer> renderer, const Clock& clock);

    void logStatistics();

    std::unique_ptr<Renderer> renderer_;
    const Clock& clock_;
    std::atomic<std::int64_t> totalFramesRendered_{0};
    std::int64_t totalRidisegniPuntatore_ = 0;
    int battitiFotogrammaCorrente_ = 0;
    std::map<int, std::int64_t> cadenza_;
    int battitiNellaFinestra_ = 0;
    std::int64_t totalDropsNoBuffer_ = 0;
    std::int64_t totalDropsNoDrawable_ = 0;
    std::int64_t totalDropsAltro_ = 0;
    std::int64_t dropsSegnalati_ = 0;
    std::int64_t renderedInWindow_ = 0;
    Clock::TimePoint lastStatLog_;
    // What the statistics lines last said: they are written again only with news.
    NotiziaStatistica ritmoScritto_;
    std::int64_t dropsScritti_ = 0;
    std::string cadenzaScritta_;
    // What the last draw showed; held, so that a pooled picture cannot come
    // back under the same address with other contents.
    std::shared_ptr<const PixelBuffer> ultimoDisegnato_;
    SpriteLayer puntatoreDisegnato_;
};

} // namespace orvanto
