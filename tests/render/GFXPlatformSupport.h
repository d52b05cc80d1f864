#pragma once
// Shared by the graphics platform tests: the platform brought up on the headless context, compiled shader
// data built from GLSL text, and a small program and vertex set-up that draws flat-coloured geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../support/MissingNeed.h"
#include "../support/GLRecorder.h"
#include "../support/GLShaderStream.h"
#include "../support/GLTestContext.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/text/TextBuffer.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "render/GFXPlatform_GL.h"
#include "render/GFXUtility.h"
#include "render/GLThread.h"
#include "render/RenderDevice.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqMeshBuffer.h"
#include "stream/DataStreamFactory.h"

// Collects the process console's lines while it lives.
struct RenderConsoleLines {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }
};
class RenderConsoleCapture {
public:
    RenderConsoleCapture() {
        mConsole.mLineCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<RenderConsoleLines, void(const TextBuffer::Line&)>(&mSink,
                                                                                      &RenderConsoleLines::OnLine));
        mpPrevious = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
    }
    ~RenderConsoleCapture() { ConsoleBase::pgCon = mpPrevious; }
    std::vector<std::string>& Lines() { return mSink.mLines; }

private:
    ConsoleBase mConsole;
    RenderConsoleLines mSink;
    ConsoleBase* mpPrevious = nullptr;
};

// The platform on the headless context for one test: current context, GFXUtility up, the device's depth
// flip and capabilities as given; everything put back afterwards.
class GFXPlatformOnContext : public ::testing::Test {
protected:
    void SetUp() override {
        mScope = std::make_unique<ScopedGLTestContext>();
        if (!mScope->Current()) VH_MISSING_NEED() << "no headless GL context (Mesa EGL surfaceless)";
        mSavedFlip = RenderDevice::mDepthFlip;
        mSavedCaps = RenderDevice::mRenderCaps;
    }
    void StartPlatform(bool depthFlip = false, uint32_t renderCaps = 0) {
        RenderDevice::mDepthFlip = depthFlip;
        RenderDevice::mRenderCaps = renderCaps;
        // GL work of the platform runs on the thread that owns the context: this one.
        GLThread::Open();
        GFXUtility::Initialize();
        ASSERT_NE(GFXPlatform_GL::GetContext(), nullptr);
    }
    void TearDown() override {
        if (!mScope || !mScope->Current()) return;
        GFXUtility::Shutdown();
        GLThread::Close();
        RenderDevice::mDepthFlip = mSavedFlip;
        RenderDevice::mRenderCaps = mSavedCaps;
        mScope.reset();
    }

    std::unique_ptr<ScopedGLTestContext> mScope;
    bool mSavedFlip = false;
    uint32_t mSavedCaps = 0;
};

// The platform on the context with what render jobs need: threads, memory, the event pool and a job scheduler
// with one render thread (GL work of the jobs runs on this thread, which holds the context), the mesh utility,
// and with `effects` the effect utility and cache. All of it is shut down again after the test.
class RenderJobsOnContext : public GFXPlatformOnContext {
protected:
    void StartWithJobs(bool effects) {
        StartPlatform();
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        JobScheduler::Get()->SetMaxRenderThreads(1);
        ZqMeshUtil::Initialize();
        if (effects) {
            ZqEffectUtil::Initialize();
            ZqEffectCache::Initialize();
        }
        mbEffects = effects;
        mbStarted = true;
    }
    void TearDown() override {
        if (mbStarted) {
            if (mbEffects) ZqEffectCache::Shutdown();
            ZqMeshUtil::Shutdown();
            JobScheduler::Shutdown();
            EventPool::Shutdown();
            AsyncHeap::Shutdown();
            Memory::Shutdown();
            Thread::Shutdown();
            mbStarted = false;
        }
        GFXPlatformOnContext::TearDown();
    }

    bool mbStarted = false;
    bool mbEffects = false;
};

// A position-only program that fills with the colour in parameter buffer 10 (words 0-3), or, without the
// pixel shader, the platform's null fragment shader.
struct FlatProgram {
    GFXPlatformShader* mpVertex = nullptr;
    GFXPlatformShader* mpPixel = nullptr;
    GFXPlatformProgram* mpProgram = nullptr;

    explicit FlatProgram(bool withPixelShader = true) {
        mpVertex = MakeShader("attribute vec4 A0_0;\nvoid main(){gl_Position=A0_0;}\n", false);
        if (withPixelShader)
            mpPixel = MakeShader("uniform vec4 U10_0;\nvoid main(){gl_FragColor=U10_0;}\n", true, {1u << 10},
                                 {{10, 4}});
        GFXPlatformProgramParams params;
        params.mpVertexShader = mpVertex;
        params.mpPixelShader = mpPixel;
        mpProgram = GFXPlatform::CreateProgram(params, String());
    }
    ~FlatProgram() {
        GFXPlatform::DestroyProgram(mpProgram);
        GFXPlatform::DestroyShader(mpPixel);
        GFXPlatform::DestroyShader(mpVertex);
    }
    void Bind(float r, float g, float b, float a) {
        GFXPlatform::BindProgram(mpProgram);
        const float colour[4] = {r, g, b, a};
        GFXPlatform::BindProgramBufferData(eEffectParameter_BufferSimple, colour, sizeof colour);
    }
};

// A vertex buffer of 2D positions (clip space) and its vertex state for a program.
struct PositionGeometry {
    GFXPlatformBuffer* mpBuffer = nullptr;
    GFXPlatformVertexState* mpState = nullptr;

    PositionGeometry(GFXPlatformProgram* program, const std::vector<float>& xy) {
        GFXPlatformBufferParams buffer;
        buffer.mBufferUsage = eGFXPlatformBuffer_Vertex;
        buffer.mpInitialData = xy.data();
        buffer.mSize = uint32_t(xy.size() * sizeof(float));
        mpBuffer = GFXPlatform::CreateBuffer(buffer);
        GFXPlatformVertexStateParams params;
        GFXPlatform::GetProgramInfo(params.mProgramInfo, program);
        params.mVertexBuffers[0] = {mpBuffer, 8};
        params.mAttributes[0].mAttribute = eGFXPlatformAttribute_Position;
        params.mAttributes[0].mFormat = eGFXPlatformVertexFormat_Float2;
        params.mAttributeCount = 1;
        mpState = GFXPlatform::CreateVertexState(params);
    }
    ~PositionGeometry() {
        GFXPlatform::DestroyVertexState(mpState);
        GFXPlatform::DestroyBuffer(mpBuffer);
    }
};

// A quad (counter-clockwise) from (x0, y0) to (x1, y1) in clip space.
inline std::vector<float> QuadCorners(float x0, float y0, float x1, float y1) {
    return {x0, y0, x1, y0, x1, y1, x0, y1};
}

// A colour framebuffer object of `width` x `height` (RGBA8), bound with a viewport that covers it while it
// lives; the default framebuffer is bound again when it goes.
class GLColorTarget {
public:
    GLColorTarget(int width, int height) {
        gGL.GenFramebuffers(1, &mFramebuffer);
        gGL.GenRenderbuffers(1, &mColor);
        gGL.BindRenderbuffer(GL_RENDERBUFFER, mColor);
        gGL.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        gGL.BindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        gGL.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColor);
        gGL.Viewport(0, 0, width, height);
    }
    ~GLColorTarget() {
        gGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gGL.DeleteFramebuffers(1, &mFramebuffer);
        gGL.DeleteRenderbuffers(1, &mColor);
    }
    GLColorTarget(const GLColorTarget&) = delete;
    GLColorTarget& operator=(const GLColorTarget&) = delete;

private:
    GLuint mFramebuffer = 0, mColor = 0;
};

// The state the pixel tests draw with: no depth test, no culling, no blending, all colour channels.
inline ZqRenderStateBlock FlatState() {
    ZqRenderStateBlock state = ZqRenderStateBlock::kDefault;
    state.InternalSetRenderState(eRenderState_CullMode, 0);
    state.InternalSetRenderState(eRenderState_DepthTest, 0);
    state.InternalSetRenderState(eRenderState_Blend, 0);
    state.InternalSetRenderState(eRenderState_ColorWriteMask, 15);
    return state;
}
