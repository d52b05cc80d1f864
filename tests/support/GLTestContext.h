#pragma once
// A headless GL context for tests and benchmarks: Mesa's software renderer (llvmpipe) through EGL on the
// surfaceless platform, a compatibility-profile context and a 64x64 RGBA8 pbuffer with a 24-bit depth and
// 8-bit stencil buffer. Made once per process on first use and kept to its end; a test takes it for its own
// thread with ScopedGLTestContext, which also puts back the GL state a test may have changed.
//
// The read-back helpers compare a rectangle of the bound read framebuffer with a colour within a tolerance
// per channel and name the first pixel that differs.
#include <epoxy/egl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MissingNeed.h"
#include "render/GLEntryPoints.h"

class GLTestContext {
public:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 64;

    // True when the context exists (made on the first call); a reason is printed once when it cannot be made.
    static bool Available() { return Get().mContext != EGL_NO_CONTEXT; }
    // Makes the context current on the calling thread; false without a context.
    static bool MakeCurrent() {
        State& state = Get();
        return state.mContext != EGL_NO_CONTEXT &&
               eglMakeCurrent(state.mDisplay, state.mSurface, state.mSurface, state.mContext) == EGL_TRUE;
    }
    // Leaves the calling thread without a current context.
    static void Release() {
        State& state = Get();
        if (state.mDisplay != EGL_NO_DISPLAY)
            eglMakeCurrent(state.mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

private:
    struct State {
        EGLDisplay mDisplay = EGL_NO_DISPLAY;
        EGLSurface mSurface = EGL_NO_SURFACE;
        EGLContext mContext = EGL_NO_CONTEXT;
    };

    static State& Get() {
        static State sState = Create();
        return sState;
    }

    static State Fail(State state, const char* why) {
        std::fprintf(stderr, "GLTestContext: %s (EGL error 0x%x)\n", why,
                     static_cast<unsigned>(eglGetError()));
        if (state.mDisplay != EGL_NO_DISPLAY) eglTerminate(state.mDisplay);
        return State{};
    }

    static State Create() {
        State state;
        // Mesa's shader disk cache runs a queue thread that is left to exit at process end, where it races the
        // leak checker's stop of every thread and fails a program whose tests all passed.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
            return Fail(state, "EGL has no surfaceless platform");
        state.mDisplay =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (state.mDisplay == EGL_NO_DISPLAY) return Fail(state, "no surfaceless display");
        if (eglInitialize(state.mDisplay, nullptr, nullptr) != EGL_TRUE) {
            state.mDisplay = EGL_NO_DISPLAY;
            return Fail(state, "eglInitialize failed");
        }
        if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return Fail(state, "no desktop GL");
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                           EGL_PBUFFER_BIT,
                                           EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_BIT,
                                           EGL_RED_SIZE,
                                           8,
                                           EGL_GREEN_SIZE,
                                           8,
                                           EGL_BLUE_SIZE,
                                           8,
                                           EGL_ALPHA_SIZE,
                                           8,
                                           EGL_DEPTH_SIZE,
                                           24,
                                           EGL_STENCIL_SIZE,
                                           8,
                                           EGL_NONE};
        EGLConfig config = nullptr;
        EGLint configCount = 0;
        if (eglChooseConfig(state.mDisplay, configAttributes, &config, 1, &configCount) != EGL_TRUE ||
            configCount < 1)
            return Fail(state, "no RGBA8 pbuffer configuration with depth and stencil");
        const EGLint surfaceAttributes[] = {EGL_WIDTH, kWidth, EGL_HEIGHT, kHeight, EGL_NONE};
        state.mSurface = eglCreatePbufferSurface(state.mDisplay, config, surfaceAttributes);
        if (state.mSurface == EGL_NO_SURFACE) return Fail(state, "no pbuffer");
        const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        state.mContext = eglCreateContext(state.mDisplay, config, EGL_NO_CONTEXT, contextAttributes);
        if (state.mContext == EGL_NO_CONTEXT) return Fail(state, "no compatibility context");
        return state;
    }
};

// Makes the test context current for a scope, with the GL state every test starts from: the default
// framebuffer, a full viewport, no program, array or texture bound, no blending, depth, stencil, culling,
// alpha test or scissor, all colour and depth writes on, and the engine's GL table from libepoxy. Releases
// the context at the end of the scope. Check Current() (or use GL_TEST_CONTEXT_OR_END) first.
class ScopedGLTestContext {
public:
    ScopedGLTestContext() : mCurrent(GLTestContext::MakeCurrent()) {
        if (!mCurrent) return;
        gGL = GLEntryPointsFromEpoxy();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
        glUseProgram(0);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        for (GLenum capability : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_ALPHA_TEST,
                                  GL_SCISSOR_TEST, GL_POLYGON_OFFSET_FILL})
            glDisable(capability);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glDepthFunc(GL_LESS);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClearStencil(0);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    ~ScopedGLTestContext() {
        if (!mCurrent) return;
        glFinish();
        gGL = GLEntryPointsFromEpoxy();
        GLTestContext::Release();
    }
    ScopedGLTestContext(const ScopedGLTestContext&) = delete;
    ScopedGLTestContext& operator=(const ScopedGLTestContext&) = delete;

    bool Current() const { return mCurrent; }

private:
    bool mCurrent;
};

// Ends the test when this machine cannot make the headless context: a failure, or a skip with
// VH_SKIP_WINDOW_TESTS=1 (MissingNeed.h).
#define GL_TEST_CONTEXT_OR_END(scope) \
    ScopedGLTestContext scope;         \
    if (!scope.Current()) VH_MISSING_NEED() << "no headless GL context (Mesa EGL surfaceless)"

struct GLTestColor {
    uint8_t r, g, b, a;
};

// The RGBA8 pixels of a rectangle of the read framebuffer, bottom row first.
inline std::vector<uint8_t> ReadGLPixels(int x, int y, int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Success when every pixel of the rectangle is within `tolerance` of `expected` in each channel; otherwise
// names the first pixel that is not, its colour and the count of such pixels.
inline ::testing::AssertionResult GLRectHasColor(int x, int y, int width, int height, GLTestColor expected,
                                                 int tolerance = 0) {
    std::vector<uint8_t> pixels = ReadGLPixels(x, y, width, height);
    int wrong = 0;
    std::string first;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const uint8_t* p = &pixels[(static_cast<size_t>(row) * width + column) * 4];
            const uint8_t want[4] = {expected.r, expected.g, expected.b, expected.a};
            bool same = true;
            for (int c = 0; c < 4; ++c) same = same && std::abs(int(p[c]) - int(want[c])) <= tolerance;
            if (same) continue;
            if (wrong++ == 0) {
                char text[128];
                std::snprintf(text, sizeof text, "pixel (%d, %d) is (%d, %d, %d, %d)", x + column, y + row,
                              p[0], p[1], p[2], p[3]);
                first = text;
            }
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected (" << int(expected.r) << ", " << int(expected.g) << ", " << int(expected.b) << ", "
           << int(expected.a) << ") within " << tolerance << " in rectangle (" << x << ", " << y << ", "
           << width << "x" << height << "): " << first << ", " << wrong << " pixels differ";
}
