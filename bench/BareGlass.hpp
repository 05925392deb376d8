#pragma once

// The bare receiver's last metre: an override-redirect X window over the
// whole screen with a plain EGL / OpenGL ES 3 context, into which decoded
// 4:2:0 pictures are uploaded (one R8 texture per plane, glTexSubImage2D) and
// drawn as one textured quad converting BT.709 in its fragment shader. No
// engine code: it is what any player does at its simplest. Use it from one
// thread only, the one that made it (the context is current there).

#include <EGL/egl.h>
#include <GLES3/gl3.h>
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
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        window_ = XCreateWindow(x_, DefaultRootWindow(x_), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect, &attributes);
        XMapWindow(x_, window_);
        XSync(x_, False);
        if (!makeContext() || !makeProgram()) return;
        makeTextures();
    }
    ~BareGlass() {
        if (egl_ != EGL_NO_DISPLAY) {
            eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (surface_ != EGL_NO_SURFACE) eglDestroySurface(egl_, surface_);
            if (context_ != EGL_NO_CONTEXT) eglDestroyContext(egl_, context_);
            eglTerminate(egl_);
        }
        if (x_) {
            if (window_) XDestroyWindow(x_, window_);
            XCloseDisplay(x_);
        }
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
    void draw() {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        eglSwapBuffers(egl_, surface_);
        XSync(x_, False);
    }

private:
    bool makeContext() {
        egl_ = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x_));
        if (egl_ == EGL_NO_DISPLAY || !eglInitialize(egl_, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
            failure_ = "no EGL on the receiver's display";
            return false;
        }
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
        EGLConfig config{};
        EGLint found = 0;
        const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
        if (!eglChooseConfig(egl_, wanted, &config, 1, &found) || found == 0 ||
            (context_ = eglCreateContext(egl_, config, EGL_NO_CONTEXT, version)) == EGL_NO_CONTEXT ||
            (surface_ = eglCreateWindowSurface(egl_, config, window_, nullptr)) == EGL_NO_SURFACE ||
            !eglMakeCurrent(egl_, surface_, surface_, context_)) {
            failure_ = "no OpenGL ES 3 window surface on the receiver's display";
            return false;
        }
        // A player that waits for the vertical blank is not the bare chain.
        eglSwapInterval(egl_, 0);
        return true;
    }

    bool makeProgram() {
        static constexpr const char* vertex = R"(#version 300 es
out vec2 uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
})";
        static constexpr const char* fragment = R"(#version 300 es
precision highp float;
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
    EGLDisplay egl_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
    std::array<GLuint, 3> textures_{};
};

} // namespace orvanto
