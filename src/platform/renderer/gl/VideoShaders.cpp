#include "platform/renderer/gl/VideoShaders.hpp"

namespace orvanto::VideoShaders {
namespace {

std::string header(RenderDevice::Api api) {
    if (api == RenderDevice::Api::openGL) return "#version 330 core\n";
    // Full precision: the conversion and the bicubic weights must hold to a
    // level of 8-bit colour.
    return "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n";
}

// The corners of a triangle strip from the vertex index alone, no vertex
// buffer: 0 (−1, −1), 1 (1, −1), 2 (−1, 1), 3 (1, 1); v grows downwards,
// so the picture's first row is drawn at the top.
constexpr std::string_view videoVertexBody = R"(
out vec2 texCoord;

void vs_main() {
    vec2 position = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 2.0 - 1.0;
    texCoord = vec2(position.x + 1.0, 1.0 - position.y) * 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
}

void main() { vs_main(); }
)";

// Luma at unit 0 (one channel), chroma at unit 1 (Cb, Cr) at half size;
// both sampled linearly with clamp to edge.
constexpr std::string_view videoFragmentBody = R"(
in vec2 texCoord;
out vec4 colore;

uniform sampler2D luma;
uniform sampler2D chroma;

// BT.709, video range.
vec4 daYUVaRGB(float y, vec2 cbcr) {
    float yy = (y - 16.0 / 255.0) * (255.0 / 219.0);
    vec2 c = (cbcr - vec2(128.0 / 255.0)) * (255.0 / 224.0);
    vec3 rgb = vec3(yy + 1.5748 * c.y, yy - 0.1873 * c.x - 0.4681 * c.y, yy + 1.8556 * c.x);
    return vec4(clamp(rgb, 0.0, 1.0), 1.0);
}

// Catmull-Rom in nine bilinear reads: the two middle taps of each axis are
// merged into one read between them.
float campionaBicubico(sampler2D t, vec2 uv, vec2 size) {
    vec2 pos = uv * size;
    vec2 centre = floor(pos - 0.5) + 0.5;
    vec2 f = pos - centre;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 offset12 = w2 / max(w12, vec2(0.00001));
    vec2 p0 = (centre - 1.0) / size;
    vec2 p3 = (centre + 2.0) / size;
    vec2 p12 = (centre + offset12) / size;
    return texture(t, vec2(p0.x, p0.y)).r * w0.x * w0.y
         + texture(t, vec2(p12.x, p0.y)).r * w12.x * w0.y
         + texture(t, vec2(p3.x, p0.y)).r * w3.x * w0.y
         + texture(t, vec2(p0.x, p12.y)).r * w0.x * w12.y
         + texture(t, vec2(p12.x, p12.y)).r * w12.x * w12.y
         + texture(t, vec2(p3.x, p12.y)).r * w3.x * w12.y
         + texture(t, vec2(p0.x, p3.y)).r * w0.x * w3.y
         + texture(t, vec2(p12.x, p3.y)).r * w12.x * w3.y
         + texture(t, vec2(p3.x, p3.y)).r * w3.x * w3.y;
}

vec4 fs_main() {
    return daYUVaRGB(texture(luma, texCoord).r, texture(chroma, texCoord).rg);
}

vec4 fs_main_nitido() {
    return daYUVaRGB(campionaBicubico(luma, texCoord, vec2(textureSize(luma, 0))), texture(chroma, texCoord).rg);
}

void main() { colore = ENTRY(); }
)";

// The sprite's rectangle in clip space: (left, bottom, right, top).
constexpr std::string_view spriteVertexBody = R"(
uniform vec4 rettangolo;
out vec2 texCoord;

void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    texCoord = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(mix(rettangolo.xy, rettangolo.zw, corner), 0.0, 1.0);
}
)";

// Premultiplied 0xAARRGGBB words, uploaded as bytes: B, G, R, A.
constexpr std::string_view spriteFragmentBody = R"(
in vec2 texCoord;
out vec4 colore;

uniform sampler2D immagine;

void main() { colore = texture(immagine, texCoord).bgra; }
)";

} // namespace

std::string videoVertex(RenderDevice::Api api) {
    return header(api) + std::string(videoVertexBody);
}

std::string videoFragment(RenderDevice::Api api, std::string_view entry) {
    return header(api) + "#define ENTRY " + std::string(entry) + "\n" + std::string(videoFragmentBody);
}

std::string spriteVertex(RenderDevice::Api api) {
    return header(api) + std::string(spriteVertexBody);
}

std::string spriteFragment(RenderDevice::Api api) {
    return header(api) + std::string(spriteFragmentBody);
}

} // namespace orvanto::VideoShaders
