#pragma once

#include "platform/renderer/Renderer.hpp"

#include <string>
#include <string_view>

// The GPU programs of the renderer, as source text compiled when a context
// first draws: the video quad ("vs_main" with "fs_main", bilinear, or
// "fs_main_nitido", bicubic luma) and the pointer's sprite.
namespace orvanto::VideoShaders {

// GLSL 330 core for OpenGL, GLSL ES 300 for OpenGL ES.
std::string videoVertex(RenderDevice::Api api);
// `entry` is "fs_main" or "fs_main_nitido".
std::string videoFragment(RenderDevice::Api api, std::string_view entry);
std::string spriteVertex(RenderDevice::Api api);
std::string spriteFragment(RenderDevice::Api api);

} // namespace orvanto::VideoShaders
