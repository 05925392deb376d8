#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace orvanto {

class PixelBuffer;
class RenderSurface;

// The graphics API a renderer was made on; the surfaces it draws into are
// made the same way.
struct RenderDevice {
    enum class Api { openGL, openGLES };
    Api api = Api::openGL;
    int major = 0;
    int minor = 0;
    // The driver's name for the device (GL_RENDERER).
    std::string name;

    bool operator==(const RenderDevice&) const = default;
};

// Draws decoded NV12 pictures (BT.709, video range), converted to RGB, into
// a RenderSurface, with the surface's pointer layer above them. GUI thread
// only; every call but device() and hasSharpPipeline() needs the surface of
// the draw acquired first.
class Renderer {
  public:
    enum class Pipeline { bilinear, sharp };

    // Where the picture lands, in the drawable's pixels from its top-left corner.
    struct Viewport {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        bool operator==(const Viewport&) const = default;
    };

    // Why no renderer could be made; `detail` is the driver's own text.
    struct Failure {
        enum class Kind { noDevice, pipeline };
        Kind kind = Kind::noDevice;
        std::string detail;
    };
    using Creation = std::variant<std::unique_ptr<Renderer>, Failure>;
    using Factory = std::function<Creation()>;

    virtual ~Renderer() = default;

    virtual const RenderDevice& device() const = 0;
    // Whether the sharp pipeline (bicubic luma) could be built; without it
    // every draw is bilinear.
    virtual bool hasSharpPipeline() const = 0;

    // Puts the picture's two planes into the acquired surface's textures;
    // does nothing when they already hold this picture. False when they cannot.
    virtual bool upload(const std::shared_ptr<const PixelBuffer>& picture) = 0;
    // On the acquired surface: black, the uploaded picture into `viewport`
    // through `pipeline`, the pointer layer above it, then presents. False
    // when the frame could not be made.
    virtual bool draw(RenderSurface& surface, const Viewport& viewport, Pipeline pipeline) = 0;
};

} // namespace orvanto
