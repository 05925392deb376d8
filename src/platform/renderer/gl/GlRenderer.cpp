#include "platform/renderer/gl/GlRenderer.hpp"

#include "platform/renderer/RenderSurface.hpp"
#include "platform/renderer/gl/GlDriver.hpp"
#include "platform/renderer/gl/VideoShaders.hpp"
#include "platform/video/PixelBuffer.hpp"

#include <QGuiApplication>
#include <QObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QSurfaceFormat>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace orvanto::GlRenderer {
namespace {

using Api = RenderDevice::Api;

// Clears the error flags, and says whether any was set.
bool hadError(QOpenGLExtraFunctions& gl) {
    bool any = false;
    // A lost context may answer with an error forever.
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i)
        any = true;
    return any;
}

struct Built {
    GLuint program = 0;
    std::string error;
};

GLuint compile(QOpenGLExtraFunctions& gl, GLenum stage, const std::string& source, std::string& error) {
    const GLuint shader = gl.glCreateShader(stage);
    const char* text = source.c_str();
    gl.glShaderSource(shader, 1, &text, nullptr);
    gl.glCompileShader(shader);
    GLint ok = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    GLint length = 0;
    gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    gl.glGetShaderInfoLog(shader, length, nullptr, log.data());
    error = log.c_str();
    gl.glDeleteShader(shader);
    return 0;
}

Built build(QOpenGLExtraFunctions& gl, const std::string& vertex, const std::string& fragment) {
    Built built;
    const GLuint vs = compile(gl, GL_VERTEX_SHADER, vertex, built.error);
    if (!vs) return built;
    const GLuint fs = compile(gl, GL_FRAGMENT_SHADER, fragment, built.error);
    if (!fs) {
        gl.glDeleteShader(vs);
        return built;
    }
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vs);
    gl.glAttachShader(program, fs);
    gl.glLinkProgram(program);
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint ok = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        gl.glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        gl.glGetProgramInfoLog(program, length, nullptr, log.data());
        built.error = log.c_str();
        gl.glDeleteProgram(program);
        return built;
    }
    built.program = program;
    return built;
}

// Samplers by name to their units; set once, after linking.
void bindUnits(QOpenGLExtraFunctions& gl, GLuint program,
               std::initializer_list<std::pair<const char*, int>> units) {
    gl.glUseProgram(program);
    for (const auto& [name, unit] : units)
        gl.glUniform1i(gl.glGetUniformLocation(program, name), unit);
    gl.glUseProgram(0);
}

// The programs of one context; the sharp one is 0 where it cannot be built.
struct Programs {
    GLuint bilinear = 0;
    GLuint sharp = 0;
    GLuint sprite = 0;
    std::string error;
};

Programs buildPrograms(QOpenGLExtraFunctions& gl, Api api) {
    Programs programs;
    const std::string vertex = VideoShaders::videoVertex(api);
    Built bilinear = build(gl, vertex, VideoShaders::videoFragment(api, "fs_main"));
    if (!bilinear.program) {
        programs.error = bilinear.error;
        return programs;
    }
    Built sprite = build(gl, VideoShaders::spriteVertex(api), VideoShaders::spriteFragment(api));
    if (!sprite.program) {
        gl.glDeleteProgram(bilinear.program);
        programs.error = sprite.error;
        return programs;
    }
    programs.bilinear = bilinear.program;
    programs.sprite = sprite.program;
    programs.sharp = build(gl, vertex, VideoShaders::videoFragment(api, "fs_main_nitido")).program;
    bindUnits(gl, programs.bilinear, {{"luma", 0}, {"chroma", 1}});
    if (programs.sharp) bindUnits(gl, programs.sharp, {{"luma", 0}, {"chroma", 1}});
    bindUnits(gl, programs.sprite, {{"immagine", 0}});
    return programs;
}

void deletePrograms(QOpenGLExtraFunctions& gl, const Programs& programs) {
    for (GLuint program : {programs.bilinear, programs.sharp, programs.sprite})
        if (program) gl.glDeleteProgram(program);
}

GLuint makeTexture(QOpenGLExtraFunctions& gl) {
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

// What one context draws with.
struct Objects {
    Programs programs;
    GLuint vertexArray = 0;
    GLuint luma = 0;
    GLuint chroma = 0;
    GLuint sprite = 0;
    GLint maxTextureSize = 0;
    // Texture sizes: reallocated only when the picture's size changes.
    int lumaWidth = 0, lumaHeight = 0, chromaWidth = 0, chromaHeight = 0;
    // What the textures hold; holding it keeps a pooled picture from coming
    // back with other contents under the same address.
    std::shared_ptr<const PixelBuffer> held;
    std::shared_ptr<const CursorPixels> spriteHeld;
    QMetaObject::Connection destroyed;
};

class GlVideoRenderer final : public Renderer {
  public:
    GlVideoRenderer(RenderDevice device, bool sharp) : device_(std::move(device)), sharp_(sharp) {}

    ~GlVideoRenderer() override {
        // Objects of a context that is not current die with its share group.
        QOpenGLContext* current = QOpenGLContext::currentContext();
        for (auto& [context, objects] : objects_) {
            QObject::disconnect(objects->destroyed);
            if (context == current) release(*context->extraFunctions(), *objects);
        }
    }

    const RenderDevice& device() const override { return device_; }
    bool hasSharpPipeline() const override { return sharp_; }

    bool upload(const std::shared_ptr<const PixelBuffer>& picture) override {
        Objects* o = current();
        if (!o || !picture) return false;
        if (o->held == picture) return true;
        QOpenGLExtraFunctions& gl = *QOpenGLContext::currentContext()->extraFunctions();
        hadError(gl);
        const int chromaWidth = (picture->width() + 1) / 2;
        if (o->lumaWidth != picture->width() || o->lumaHeight != picture->height()) {
            gl.glBindTexture(GL_TEXTURE_2D, o->luma);
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, picture->width(), picture->height(), 0, GL_RED,
                            GL_UNSIGNED_BYTE, nullptr);
            gl.glBindTexture(GL_TEXTURE_2D, o->chroma);
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, chromaWidth, picture->chromaHeight(), 0, GL_RG,
                            GL_UNSIGNED_BYTE, nullptr);
            o->lumaWidth = picture->width();
            o->lumaHeight = picture->height();
            o->chromaWidth = chromaWidth;
            o->chromaHeight = picture->chromaHeight();
        }
        // Rows are padded: the row length skips the padding without a copy.
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, picture->lumaStride());
        gl.glBindTexture(GL_TEXTURE_2D, o->luma);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture->width(), picture->height(), GL_RED,
                           GL_UNSIGNED_BYTE, picture->luma());
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, picture->chromaStride() / 2);
        gl.glBindTexture(GL_TEXTURE_2D, o->chroma);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, chromaWidth, picture->chromaHeight(), GL_RG,
                           GL_UNSIGNED_BYTE, picture->chroma());
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        if (hadError(gl)) {
            o->held.reset();
            o->lumaWidth = o->lumaHeight = 0;
            return false;
        }
        o->held = picture;
        return true;
    }

    bool draw(RenderSurface& surface, const Viewport& viewport, Pipeline pipeline) override {
        Objects* o = current();
        if (!o || !o->held) return false;
        QOpenGLExtraFunctions& gl = *QOpenGLContext::currentContext()->extraFunctions();
        hadError(gl);
        const auto size = surface.drawableSize();
        gl.glDisable(GL_BLEND);
        gl.glDisable(GL_DEPTH_TEST);
        gl.glDisable(GL_STENCIL_TEST);
        gl.glDisable(GL_SCISSOR_TEST);
        gl.glDisable(GL_CULL_FACE);
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glViewport(0, 0, size.width, size.height);
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);

        // The viewport counts from the top, GL from the bottom.
        const long left = std::lround(viewport.x);
        const long right = std::lround(viewport.x + viewport.width);
        const long top = std::lround(viewport.y);
        const long bottom = std::lround(viewport.y + viewport.height);
        gl.glViewport(static_cast<GLint>(left), static_cast<GLint>(size.height - bottom),
                      static_cast<GLsizei>(right - left), static_cast<GLsizei>(bottom - top));
        gl.glUseProgram(pipeline == Pipeline::sharp && o->programs.sharp ? o->programs.sharp
                                                                         : o->programs.bilinear);
        gl.glBindVertexArray(o->vertexArray);
        gl.glActiveTexture(GL_TEXTURE1);
        gl.glBindTexture(GL_TEXTURE_2D, o->chroma);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, o->luma);
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Read apart from the pointer's: a pointer that cannot be drawn
        // leaves the picture to be shown.
        bool failed = hadError(gl);

        drawPointer(gl, *o, surface);

        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glBindVertexArray(0);
        gl.glUseProgram(0);
        failed |= hadError(gl);
        if (failed) return false;
        surface.present();
        return true;
    }

  private:
    // The pointer above the picture, at its own size in points; not at all
    // when its image cannot be put into the texture.
    void drawPointer(QOpenGLExtraFunctions& gl, Objects& o, RenderSurface& surface) {
        const SpriteLayer& layer = surface.pointerLayer();
        if (layer.hidden || !layer.contents || layer.contents->argb.empty() || layer.boundsWidth <= 0 ||
            layer.boundsHeight <= 0)
            return;
        const CursorPixels& image = *layer.contents;
        gl.glBindTexture(GL_TEXTURE_2D, o.sprite);
        if (o.spriteHeld != layer.contents) {
            // Whatever the texture holds now, it is not this image: a failed
            // upload must be tried again, never drawn as if it had worked.
            o.spriteHeld.reset();
            if (image.width > o.maxTextureSize || image.height > o.maxTextureSize) return;
            gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, image.argb.data());
            if (hadError(gl)) return;
            o.spriteHeld = layer.contents;
        }
        // The image keeps its proportions inside the layer, centred.
        const double fit = std::min(layer.boundsWidth / image.width, layer.boundsHeight / image.height);
        const double width = image.width * fit;
        const double height = image.height * fit;
        const double left =
            layer.positionX - layer.anchorX * layer.boundsWidth + (layer.boundsWidth - width) / 2;
        const double bottom =
            layer.positionY - layer.anchorY * layer.boundsHeight + (layer.boundsHeight - height) / 2;
        // On whole pixels, so that a pointer drawn at its own resolution stays sharp.
        const double scale = surface.contentsScale();
        const double x0 = std::round(left * scale);
        const double y0 = std::round(bottom * scale);
        const double x1 = x0 + std::round(width * scale);
        const double y1 = y0 + std::round(height * scale);
        const auto size = surface.drawableSize();
        auto clipX = [&](double x) { return static_cast<GLfloat>(2 * x / size.width - 1); };
        auto clipY = [&](double y) { return static_cast<GLfloat>(2 * y / size.height - 1); };

        gl.glViewport(0, 0, size.width, size.height);
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl.glUseProgram(o.programs.sprite);
        gl.glUniform4f(gl.glGetUniformLocation(o.programs.sprite, "rettangolo"), clipX(x0), clipY(y0),
                       clipX(x1), clipY(y1));
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        gl.glDisable(GL_BLEND);
    }

    // The objects of the current context, made at its first draw; none
    // without a current context or when they cannot be made.
    Objects* current() {
        QOpenGLContext* context = QOpenGLContext::currentContext();
        if (!context) return nullptr;
        auto found = objects_.find(context);
        if (found != objects_.end()) return found->second.get();
        QOpenGLExtraFunctions& gl = *context->extraFunctions();
        auto objects = std::make_unique<Objects>();
        objects->programs = buildPrograms(gl, device_.api);
        if (!objects->programs.bilinear) return nullptr;
        gl.glGenVertexArrays(1, &objects->vertexArray);
        objects->luma = makeTexture(gl);
        objects->chroma = makeTexture(gl);
        objects->sprite = makeTexture(gl);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &objects->maxTextureSize);
        // Its objects go with it; a later context at the same address starts afresh.
        objects->destroyed =
            QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, &guard_, [this, context] {
                auto gone = objects_.find(context);
                if (gone == objects_.end()) return;
                if (QOpenGLContext::currentContext() == context)
                    release(*context->extraFunctions(), *gone->second);
                objects_.erase(gone);
            });
        return objects_.emplace(context, std::move(objects)).first->second.get();
    }

    static void release(QOpenGLExtraFunctions& gl, Objects& o) {
        deletePrograms(gl, o.programs);
        gl.glDeleteVertexArrays(1, &o.vertexArray);
        const GLuint textures[] = {o.luma, o.chroma, o.sprite};
        gl.glDeleteTextures(3, textures);
    }

    RenderDevice device_;
    bool sharp_;
    std::map<QOpenGLContext*, std::unique_ptr<Objects>> objects_;
    // Ends the context connections with the renderer.
    QObject guard_;
};

// A context of `format` that answers with at least the version asked.
std::optional<RenderDevice> probe(QOpenGLContext& context, const QSurfaceFormat& format, Api api) {
    context.setFormat(format);
    if (!context.create()) return std::nullopt;
    const QSurfaceFormat made = context.format();
    const bool es = made.renderableType() == QSurfaceFormat::OpenGLES;
    if (es != (api == Api::openGLES)) return std::nullopt;
    if (made.version() < format.version()) return std::nullopt;
    if (!es && made.profile() != QSurfaceFormat::CoreProfile) return std::nullopt;
    return RenderDevice{api, format.majorVersion(), format.minorVersion(), {}};
}

} // namespace

QSurfaceFormat format(const RenderDevice& device) {
    QSurfaceFormat format;
    format.setRenderableType(device.api == Api::openGL ? QSurfaceFormat::OpenGL : QSurfaceFormat::OpenGLES);
    format.setVersion(device.major, device.minor);
    if (device.api == Api::openGL) format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    return format;
}

Renderer::Creation create() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Renderer::Failure{Renderer::Failure::Kind::noDevice, "no GUI application"};
    std::optional<RenderDevice> device;
    QOpenGLContext context;
    for (const RenderDevice& wanted :
         {RenderDevice{Api::openGL, 3, 3, {}}, RenderDevice{Api::openGLES, 3, 0, {}}}) {
        device = probe(context, format(wanted), wanted.api);
        if (device) break;
    }
    QOffscreenSurface surface;
    if (device) {
        surface.setFormat(context.format());
        surface.create();
    }
    if (!device || !context.makeCurrent(&surface))
        return Renderer::Failure{Renderer::Failure::Kind::noDevice, "no OpenGL 3.3 or OpenGL ES 3.0 context"};
    GlDriver::keepLoaded();

    QOpenGLExtraFunctions& gl = *context.extraFunctions();
    const Programs programs = buildPrograms(gl, device->api);
    const bool sharp = programs.sharp != 0;
    deletePrograms(gl, programs);
    if (const auto* name = gl.glGetString(GL_RENDERER)) device->name = reinterpret_cast<const char*>(name);
    context.doneCurrent();
    if (!programs.bilinear) return Renderer::Failure{Renderer::Failure::Kind::pipeline, programs.error};
    return std::make_unique<GlVideoRenderer>(std::move(*device), sharp);
}

} // namespace orvanto::GlRenderer
