// Presenting one decoded 1920×1080 picture on OpenGL: both planes uploaded,
// the picture drawn, glFinish, through MetalRenderer (viewport, pipeline
// choice, counters, the GL backend's state) at 1:1 and into a 2880×1800
// drawable (the sharp pipeline), against a bare loop of two glTexSubImage2D,
// the same draw with the same program, and glFinish, in the same context
// kind, in one run. Prints the milliseconds of each and their ratio (aim: at
// most 1.15), and whether 1:1 fits a 60 Hz refresh (16.7 ms), which a GPU
// does and Mesa's llvmpipe need not.
//
// On a private Xvfb, or on the X server named by ORVANTO_BENCH_DISPLAY.
#include "platform/displays/TestXServer.hpp"
#include "platform/log/Log.hpp"
#include "platform/renderer/gl/GlOffscreenSurface.hpp"
#include "platform/renderer/gl/GlRenderer.hpp"
#include "platform/renderer/gl/VideoShaders.hpp"
#include "platform/video/PixelBuffer.hpp"
#include "receiver/pipeline/MetalRenderer.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using namespace orvanto;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int framesPerRound = 30;
constexpr int rounds = 9;

// Two pictures that differ, so that every frame uploads new planes.
std::vector<std::shared_ptr<const PixelBuffer>> pictures() {
    std::vector<std::shared_ptr<const PixelBuffer>> made;
    for (int k = 0; k < 2; ++k) {
        auto picture = std::make_shared<PixelBuffer>(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < picture->lumaStride(); ++x)
                picture->luma()[y * picture->lumaStride() + x] =
                    static_cast<std::uint8_t>(16 + (x + y + 40 * k) % 220);
        for (int y = 0; y < picture->chromaHeight(); ++y)
            for (int x = 0; x < picture->chromaStride(); ++x)
                picture->chroma()[y * picture->chromaStride() + x] =
                    static_cast<std::uint8_t>(64 + (x * 3 + y + k) % 128);
        made.push_back(std::move(picture));
    }
    return made;
}

using Frame = std::function<void(int frame)>;

double roundMs(const Frame& frame) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < framesPerRound; ++i)
        frame(i);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           framesPerRound;
}

// Milliseconds per frame of each one's fastest round, the rounds taken in
// turns: the machine is often shared, and the fastest round is the one
// least disturbed.
std::pair<double, double> fastest(const Frame& ours, const Frame& bare) {
    for (int i = 0; i < 5; ++i) {
        // Warm: textures, programs, caches.
        ours(i);
        bare(i);
    }
    double bestOurs = 1e9, bestBare = 1e9;
    for (int r = 0; r < rounds; ++r) {
        bestOurs = std::min(bestOurs, roundMs(ours));
        bestBare = std::min(bestBare, roundMs(bare));
    }
    return {bestOurs, bestBare};
}

// The bare calls, in a context and frame buffer of their own.
class BareLoop {
  public:
    BareLoop(const RenderDevice& device, int drawableWidth, int drawableHeight, bool sharp)
        : drawableWidth_(drawableWidth), drawableHeight_(drawableHeight) {
        context_.setFormat(GlRenderer::format(device));
        surface_.setFormat(GlRenderer::format(device));
        surface_.create();
        if (!context_.create() || !context_.makeCurrent(&surface_)) std::abort();
        frameBuffer_ = std::make_unique<QOpenGLFramebufferObject>(drawableWidth, drawableHeight);
        frameBuffer_->bind();
        gl_ = context_.extraFunctions();
        program_ = link(VideoShaders::videoVertex(device.api),
                        VideoShaders::videoFragment(device.api, sharp ? "fs_main_nitido" : "fs_main"));
        gl_->glUseProgram(program_);
        gl_->glUniform1i(gl_->glGetUniformLocation(program_, "luma"), 0);
        gl_->glUniform1i(gl_->glGetUniformLocation(program_, "chroma"), 1);
        gl_->glGenVertexArrays(1, &vertexArray_);
        gl_->glBindVertexArray(vertexArray_);
        luma_ = texture(GL_R8, GL_RED, width, height, GL_TEXTURE0);
        chroma_ = texture(GL_RG8, GL_RG, width / 2, height / 2, GL_TEXTURE1);
    }

    void frame(const PixelBuffer& picture, int x, int y, int w, int h) {
        context_.makeCurrent(&surface_);
        gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.lumaStride());
        gl_->glActiveTexture(GL_TEXTURE0);
        gl_->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, picture.luma());
        gl_->glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.chromaStride() / 2);
        gl_->glActiveTexture(GL_TEXTURE1);
        gl_->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width / 2, height / 2, GL_RG, GL_UNSIGNED_BYTE,
                             picture.chroma());
        gl_->glViewport(0, 0, drawableWidth_, drawableHeight_);
        gl_->glClearColor(0, 0, 0, 1);
        gl_->glClear(GL_COLOR_BUFFER_BIT);
        gl_->glViewport(x, y, w, h);
        gl_->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        gl_->glFinish();
    }

  private:
    GLuint link(const std::string& vertex, const std::string& fragment) {
        GLuint program = gl_->glCreateProgram();
        for (auto [stage, source] :
             {std::pair{GL_VERTEX_SHADER, &vertex}, std::pair{GL_FRAGMENT_SHADER, &fragment}}) {
            GLuint shader = gl_->glCreateShader(stage);
            const char* text = source->c_str();
            gl_->glShaderSource(shader, 1, &text, nullptr);
            gl_->glCompileShader(shader);
            gl_->glAttachShader(program, shader);
        }
        gl_->glLinkProgram(program);
        return program;
    }

    GLuint texture(GLenum internal, GLenum format, int w, int h, GLenum unit) {
        GLuint made = 0;
        gl_->glActiveTexture(unit);
        gl_->glGenTextures(1, &made);
        gl_->glBindTexture(GL_TEXTURE_2D, made);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl_->glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, GL_UNSIGNED_BYTE,
                          nullptr);
        return made;
    }

    int drawableWidth_, drawableHeight_;
    QOpenGLContext context_;
    QOffscreenSurface surface_;
    std::unique_ptr<QOpenGLFramebufferObject> frameBuffer_;
    QOpenGLExtraFunctions* gl_ = nullptr;
    GLuint program_ = 0, vertexArray_ = 0, luma_ = 0, chroma_ = 0;
};

struct Case {
    const char* name;
    int drawableWidth, drawableHeight;
    // The viewport MetalRenderer picks, from the bottom as GL counts.
    int x, y, w, h;
    bool sharp;
};

} // namespace

int main() {
    std::unique_ptr<TestXServer> server;
    if (const char* named = std::getenv("ORVANTO_BENCH_DISPLAY"); named && *named) {
        ::setenv("DISPLAY", named, 1);
    } else {
        server = std::make_unique<TestXServer>(TestXServer::Kind::xvfb, "1920x1080x24");
        if (!server->running()) {
            std::fprintf(stderr, "no X server: %s\n", server->failure().c_str());
            return 1;
        }
        ::setenv("DISPLAY", server->name().c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "PresentationBench";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    // The statistics lines would only interleave with the table.
    Log::setOutput([](std::string_view) {});

    auto renderer = MetalRenderer::init(GlRenderer::create);
    if (!renderer) {
        std::fprintf(stderr, "no OpenGL 3.3 or OpenGL ES 3.0 context\n");
        return 1;
    }
    const RenderDevice device = renderer->device();
    const auto frames = pictures();
    std::printf("device: %s, OpenGL%s %d.%d; %d frames a round, fastest of %d rounds\n\n",
                device.name.c_str(), device.api == RenderDevice::Api::openGLES ? " ES" : "", device.major,
                device.minor, framesPerRound, rounds);
    std::printf("%-28s %12s %12s %8s\n", "1920x1080 picture into", "ours ms", "bare ms", "ratio");

    const Case cases[] = {
        {"1920x1080 (1:1, bilinear)", 1920, 1080, 0, 0, 1920, 1080, false},
        {"2880x1800 (sharp)", 2880, 1800, 0, 90, 2880, 1620, true},
    };
    double oneToOne = 0;
    for (const Case& c : cases) {
        GlOffscreenSurface surface(device, c.drawableWidth, c.drawableHeight);
        BareLoop bare(device, c.drawableWidth, c.drawableHeight, c.sharp);
        const auto [ours, plain] = fastest(
            [&](int i) {
                if (!renderer->render(frames[i % 2], surface)) std::abort();
                surface.finish();
            },
            [&](int i) { bare.frame(*frames[i % 2], c.x, c.y, c.w, c.h); });
        std::printf("%-28s %12.2f %12.2f %8.3f\n", c.name, ours, plain, ours / plain);
        if (!c.sharp) oneToOne = ours;
    }
    std::printf("\naim: ours / bare at most 1.15; 1:1 %s a 60 Hz refresh (16.7 ms): %.2f ms\n",
                oneToOne <= 1000.0 / 60 ? "fits" : "does not fit", oneToOne);
    return 0;
}
