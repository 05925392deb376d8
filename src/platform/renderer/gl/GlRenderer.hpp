#pragma once

#include "platform/renderer/Renderer.hpp"

class QSurfaceFormat;

// The renderer on OpenGL: 3.3 core where the driver offers it, else OpenGL
// ES 3.0, through Qt's contexts. GUI thread only.
namespace orvanto::GlRenderer {

// Proves the device by building its programs in a context of its own; the
// GPU objects are then made again in each context it draws in, at its first
// draw there. Needs the GUI application.
Renderer::Creation create();

// The format of a surface that `device` draws into.
QSurfaceFormat format(const RenderDevice& device);

} // namespace orvanto::GlRenderer
