#include "receiver/pipeline/MetalRenderer.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/TracciaFotogrammi.hpp"
#include "platform/log/Log.hpp"
#include "platform/renderer/RenderSurface.hpp"
#include "platform/video/PixelBuffer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

void logRenderer(const std::string& message) {
    Log::line("MetalRenderer", message);
}

std::string apiName(const RenderDevice& device) {
    return (device.api == RenderDevice::Api::openGL ? "OpenGL " : "OpenGL ES ") +
           std::to_string(device.major) + "." + std::to_string(device.minor);
}

using Entry = std::pair<int, std::int64_t>;

// Largest count first; among equal counts the fewer beats first.
std::vector<Entry> byCount(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return entries;
}

} // namespace

std::unique_ptr<MetalRenderer> MetalRenderer::init(const Renderer::Factory& factory, const Clock& clock) {
    Renderer::Creation made = factory();
    if (auto* failure = std::get_if<Renderer::Failure>(&made)) {
        if (failure->kind == Renderer::Failure::Kind::noDevice)
            logRenderer("❌ OpenGL context creation failed (" + failure->detail + ")");
        else
            logRenderer("❌ Pipeline state setup failed: " + failure->detail);
        return nullptr;
    }
    auto renderer = std::move(std::get<std::unique_ptr<Renderer>>(made));
    logRenderer("✅ MetalRenderer pronto · device=" + renderer->device().name + " · " + apiName(renderer->device()) +
        " / NV12 BT.709");
    return std::unique_ptr<MetalRenderer>(new MetalRenderer(std::move(renderer), clock));
}

MetalRenderer::MetalRenderer(std::unique_ptr<Renderer> renderer, const Clock& clock)
    : renderer_(std::move(renderer)), clock_(clock), lastStatLog_(clock.now()) {}

bool MetalRenderer::render(const std::shared_ptr<const PixelBuffer>& picture, RenderSurface& layer) {
    if (!picture) {
        ++totalDropsNoBuffer_;
        return false;
    }
    const double w = picture->width();
    const double h = picture->height();
    if (w < 1 || h < 1) {
        ++totalDropsAltro_;
        return false;
    }
    // The timeline follows a picture to its first time on screen; the same
    // picture drawn again is no new frame.
    const bool nuova = picture != ultimoDisegnato_;
    if (nuova) tracciaFotogramma(TracciaFotogrammi::Tappa::slotPreso, picture->fotogramma());
    // GL uploads into the surface's own context: the drawable comes first.
    if (!layer.acquire()) {
        ++totalDropsNoDrawable_;
        return false;
    }
    const auto size = layer.drawableSize();
    if (size.width <= 0 || size.height <= 0 || !renderer_->upload(picture)) {
        ++totalDropsAltro_;
        return false;
    }
    if (nuova) tracciaFotogramma(TracciaFotogrammi::Tappa::caricato, picture->fotogramma());
    layer.setFotogrammaNuovo(nuova ? std::optional(picture->fotogramma()) : std::nullopt);

    // Fit with black bars.
    const double dw = size.width;
    const double dh = size.height;
    const double aspect = w / h;
    Renderer::Viewport viewport{0, 0, dw, dh};
    if (aspect > dw / dh) {
        viewport.height = dw / aspect;
        viewport.y = (dh - viewport.height) / 2;
    } else if (aspect < dw / dh) {
        viewport.width = dh * aspect;
        viewport.x = (dw - viewport.width) / 2;
    }
    const bool scaled = std::abs(viewport.width - w) > 0.5 || std::abs(viewport.height - h) > 0.5;
    const auto pipeline =
        scaled && renderer_->hasSharpPipeline() ? Renderer::Pipeline::sharp : Renderer::Pipeline::bilinear;
    if (!renderer_->draw(layer, viewport, pipeline)) {
        ++totalDropsAltro_;
        return false;
    }

    const bool soloPuntatore = picture == ultimoDisegnato_ && layer.pointerLayer() != puntatoreDisegnato_;
    puntatoreDisegnato_ = layer.pointerLayer();
    if (soloPuntatore) {
        // The picture stays on screen for this beat too.
        ++totalRidisegniPuntatore_;
        contaBattitoRipetuto();
    } else {
        ultimoDisegnato_ = picture;
        if (battitiFotogrammaCorrente_ >= 1) ++cadenza_[battitiFotogrammaCorrente_];
        battitiFotogrammaCorrente_ = 1;
        totalFramesRendered_.fetch_add(1, std::memory_order_relaxed);
        ++renderedInWindow_;
    }
    logStatistics();
    return true;
}

void MetalRenderer::logStatistics() {
    const auto now = clock_.now();
    const double elapsed = std::chrono::duration<double>(now - lastStatLog_).count();
    if (elapsed < 1) return;

    const std::int64_t drops = totalDropsNoBuffer_ + totalDropsNoDrawable_ + totalDropsAltro_;
    if (drops > dropsSegnalati_ + 120) {
        dropsSegnalati_ = drops;
        RiepilogoSessione::condiviso().registraAvviso(
            ErrorCode::disegnoNonRiuscito, "nessuna superficie di disegno ×" +
                                               std::to_string(totalDropsNoDrawable_) +
                                               ", nessun fotogramma ×" + std::to_string(totalDropsNoBuffer_) +
                                               ", altro ×" + std::to_string(totalDropsAltro_));
    }

    char text[256];
    const double fps = renderedInWindow_ / elapsed;
    const double hz = battitiNellaFinestra_ / elapsed;
    // A still screen redrawn once a second, or a steady stream, says nothing new.
    if (ritmoScritto_.nuova({fps, hz}) || drops > dropsScritti_) {
        dropsScritti_ = drops;
        std::snprintf(text, sizeof text,
                      "🎨 render: %.1f fps · totale=%lld · dropNoBuf=%lld dropNoDraw=%lld dropAltro=%lld (%lld "
                      "drops totali)",
                      fps, static_cast<long long>(totalFramesRendered()), static_cast<long long>(totalDropsNoBuffer_),
                      static_cast<long long>(totalDropsNoDrawable_), static_cast<long long>(totalDropsAltro_),
                      static_cast<long long>(drops));
        logRenderer(text);
        std::snprintf(text, sizeof text,
                      "🖥 battito vero del pannello: %.0f Hz (nominale dichiarato dal display link: vedi avvio)", hz);
        logRenderer(text);
    }
    battitiNellaFinestra_ = 0;

    std::int64_t pictures = 0;
    for (const auto& [beats, count] : cadenza_)
        pictures += count;
    if (pictures >= 20) {
        const int typical = byCount({cadenza_.begin(), cadenza_.end()}).front().first;
        // Longer stays follow a still screen, not the motion's rhythm.
        const int threshold = 4 * typical < 9 ? 8 : 4 * typical;
        std::int64_t riprese = 0;
        std::vector<Entry> motion;
        std::int64_t inMotion = 0;
        for (const auto& [beats, count] : cadenza_) {
            if (beats > threshold) {
                riprese += count;
            } else {
                motion.emplace_back(beats, count);
                inMotion += count;
            }
        }
        if (inMotion >= 20) {
            motion = byCount(std::move(motion));
            const double p = static_cast<double>(motion.front().second) / static_cast<double>(inMotion) * 100;
            const char* label = p >= 90 ? "regolare" : p >= 70 ? "un po' irregolare" : "IRREGOLARE";
            std::string list;
            for (std::size_t i = 0; i < motion.size() && i < 3; ++i) {
                if (i) list += ' ';
                list += std::to_string(motion[i].first) + "×" + std::to_string(motion[i].second);
            }
            const std::string tail = riprese >= 1
                                         ? " · " + std::to_string(riprese) + " riprese dopo schermo fermo"
                                         : std::string();
            // The judgement and the typical stay are the news; the counts only grow.
            const std::string cadenza = std::to_string(motion.front().first) + label;
            if (cadenza != cadenzaScritta_) {
                cadenzaScritta_ = cadenza;
                std::snprintf(text, sizeof text, "🎬 cadenza nel movimento: %.0f%% a %d battiti — %s  [%s]%s", p,
                              motion.front().first, label, list.c_str(), tail.c_str());
                logRenderer(text);
            }
        }
    }
    renderedInWindow_ = 0;
    lastStatLog_ = now;
}

} // namespace orvanto
