#pragma once

// The bare receiver's last metre: an override-redirect X window over the
// whole screen with a plain GLX context, into which decoded
// 4:2:0 pictures are uploaded (one R8 texture per plane, glTexSubImage2D) and
// drawn as one textured quad converting BT.709 in its fragment shader. No
// engine code: it is what any player does at its simplest. Use it from one
// thread only, the one that made it (the context is current there).

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <string>

namespace orvanto {

class BareGlass {
public:
    BareGlass(const std::string& display, int width, int height) : width_(width), height_(height) {
        x_ = XOpenDisplay(display.c_str());
        if (!x_) {
            failure_ = "cannot open " + display;
            return;
        }
        if (!makeWindowAndContext() || !makeProgram()) return;
        makeTextures();
    }
    ~BareGlass() {
        if (!x_) return;
        if (context_) {
            glXMakeCurrent(x_, None, nullptr);
            glXDestroyContext(x_, context_);
        }
        if (window_) XDestroyWindow(x_, window_);
        if (colormap_) XFreeColormap(x_, colormap_);
        XCloseDisplay(x_);
    }
    BareGlass(const BareGlass&) = delete;
    BareGlass& operator=(const BareGlass&) = delete;

    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // The three planes of a width × height 4:2:0 picture, rows `strides` apart.
    void upload(const std::array<const std::uint8_t*, 3>& planes, const std::array<int, 3>& strides) {
        for (std::size_t plane = 0; plane < 3; ++plane) {
            const bool chroma = plane > 0;
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + plane));
            glBindTexture(GL_TEXTURE_2D, textures_[plane]);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, strides[plane]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, chroma ? (width_ + 1) / 2 : width_,
                            chroma ? (height_ + 1) / 2 : height_, GL_RED, GL_UNSIGNED_BYTE, planes[plane]);
        }
    }

    // Draws what was uploaded and swaps; returns once the X server has the
    // picture (a round trip after the swap), as the painter times its paint.
    // Xvfb has no vertical blank for the swap to wait on.
    void draw() {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glXSwapBuffers(x_, window_);
        XSync(x_, False);
    }

private:
    bool makeWindowAndContext() {
        const int wanted[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
        int found = 0;
        GLXFBConfig* configs = glXChooseFBConfig(x_, DefaultScreen(x_), wanted, &found);
        XVisualInfo* visual = found > 0 ? glXGetVisualFromFBConfig(x_, configs[0]) : nullptr;
        if (!visual) {
            if (configs) XFree(configs);
            failure_ = "no GLX visual on the receiver's display";
            return false;
        }
        const Window root = DefaultRootWindow(x_);
        colormap_ = XCreateColormap(x_, root, visual->visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.colormap = colormap_;
        window_ = XCreateWindow(x_, root, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                                visual->depth, InputOutput, visual->visual,
                                CWOverrideRedirect | CWColormap | CWBorderPixel, &attributes);
        XMapWindow(x_, window_);
        context_ = glXCreateNewContext(x_, configs[0], GLX_RGBA_TYPE, nullptr, True);
        XFree(visual);
        XFree(configs);
        XSync(x_, False);
        if (!context_ || !glXMakeCurrent(x_, window_, context_)) {
            failure_ = "no GLX context on the receiver's display";
            return false;
        }
        return true;
    }

    bool makeProgram() {
        static constexpr const char* vertex = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";
        static constexpr const char* fragment = R"(#version 330 core
in vec2 uv;
uniform sampler2D planeY, planeU, planeV;
out vec4 colour;
void main() {
    float y = 1.164 * (texture(planeY, uv).r - 16.0 / 255.0);
    float u = texture(planeU, uv).r - 0.5, v = texture(planeV, uv).r - 0.5;
    colour = vec4(y + 1.793 * v, y - 0.213 * u - 0.533 * v, y + 2.112 * u, 1.0);
})";
        const GLuint program = glCreateProgram();
        for (const auto& [kind, text] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            failure_ = "the bare shaders do not link";
            return false;
        }
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "planeY"), 0);
        glUniform1i(glGetUniformLocation(program, "planeU"), 1);
        glUniform1i(glGetUniformLocation(program, "planeV"), 2);
        glViewport(0, 0, width_, height_);
        return true;
    }

    void makeTextures() {
        glGenTextures(3, textures_.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (std::size_t plane = 0; plane < 3; ++plane) {
            const bool chroma = plane > 0;
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + plane));
            glBindTexture(GL_TEXTURE_2D, textures_[plane]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, chroma ? (width_ + 1) / 2 : width_, chroma ? (height_ + 1) / 2 : height_,
                         0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
    }

    int width_, height_;
    std::string failure_;
    Display* x_ = nullptr;
    Window window_ = 0;
    Colormap colormap_ = 0;
    GLXContext context_ = nullptr;
    std::array<GLuint, 3> textures_{};
};

} // namespace orvanto
