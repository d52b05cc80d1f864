#pragma once
// The OpenGL records behind the graphics platform's handles and its context, for the render code that works
// on GL directly (render state, vertex states, textures, the render device) and for tests.
#include <vector>

#include "render/GFXPlatform.h"
#include "render/GLEntryPoints.h"

struct GFXPlatformShader : GFXPlatformResource {
    GFXPlatformShader() : GFXPlatformResource(eGFXPlatformResource_Shader) {}

    uint32_t mParameterTypes[3] = {};  // members 0-15 parameter buffers, 16-68 samplers
    uint16_t mBufferSize[eEffectParameter_BufferCount] = {};  // in 4-byte words
    GLuint mGLShader = 0;
};

struct GFXPlatformProgram_GL : GFXPlatformProgram {
    static constexpr int kMaxVertexInputs = 32;
    static constexpr int kSamplerCount = eEffectParameter_Count - eEffectParameter_FirstSampler;  // 53
    static constexpr uint16_t kNoSampler = 0xFFFF;

    enum UniformKind : uint8_t { eFloat = 0, eVec2 = 1, eVec3 = 2, eVec4 = 3, eMatrix4 = 4 };
    struct UniformInfo {
        int32_t mLocation = -1;
        uint16_t mOffset = 0;  // 4-byte words into the parameter buffer
        uint8_t mKind = 0;
        uint8_t mArraySize = 0;
    };
    struct VertexInput {
        uint16_t mAttribute = 0;
        uint16_t mIndex = 0;
        int32_t mLocation = -1;
    };
    struct BufferEntry {
        uint16_t mFirstUniform = 0;
        uint16_t mUniformCount = 0;
        uint16_t mSize = 0;  // 4-byte words
    };

    uint64_t mAttributeMask = 0;  // bit (index * 8 + attribute) per vertex input
    std::vector<UniformInfo> mUniforms;
    VertexInput mInputs[kMaxVertexInputs];
    BufferEntry mBuffers[eEffectParameter_BufferCount];
    uint16_t mSamplerUnit[kSamplerCount];
    uint32_t mNumInputs = 0;
    GLuint mGLProgram = 0;
    uint32_t mParameterTypes[3] = {};

    // The GL location of vertex input (attribute, index); -1 when the program has none.
    int32_t FindInputLocation(uint32_t attribute, uint32_t index) const;
};

struct GFXPlatformBufferBase_GL : GFXPlatformBuffer {
    GLuint mGLBuffer = 0;
    void* mpCPUMemory = nullptr;  // CPU-memory buffers: the block (32-byte aligned)
    uint32_t mSize = 0;
    GLenum mTarget = 0;
    GLenum mGLUsage = 0;
    bool mbCPUMemory = false;
};

struct GFXPlatformVertexStateBase_GL : GFXPlatformVertexState {
    GLuint mVertexArray = 0;
    GLenum mIndexType = 0;  // GL_UNSIGNED_SHORT, GL_UNSIGNED_INT, 0 without index buffer
    uint32_t mIndexSize = 0;
};

struct GFXPlatformContextBase_GL : GFXPlatformContext {
    static constexpr int kMaxTextureUnits = 32;

    GLuint mBoundTexture[kMaxTextureUnits] = {};
    bool mbBoundCubeMap[kMaxTextureUnits] = {};  // the unit's recorded texture is bound as a cube map
    int32_t mActiveTextureUnit = -1;  // -1: not known
    GFXPlatformVertexStateBase_GL* mpBoundVertexState = nullptr;
    GFXPlatformProgram_GL* mpBoundProgram = nullptr;
    ZqRenderStateBlock mIgnoreMask = ZqRenderStateBlock::kEmpty;
    ZqRenderStateBlock mCurrentState = ZqRenderStateBlock::kInvalid;
    int32_t mMaxVertexAttribs = 0;
    int32_t mNumTextureUnits = 0;
    GLenum mBufferUsage[3] = {};
    GLenum mPrimitiveMode[eGFXPlatformPrimitive_Count] = {};
    GLenum mDepthCompare[8] = {};
    GLenum mCompare[8] = {};
    GLenum mBlendOp[5] = {};
    GLenum mBlendFactor[11] = {};
    GLenum mStencilOp[8] = {};
    GLenum mStencilCompare[8] = {};
    uint32_t mExtensionMask = 0;
    GLuint mNullFragmentShader = 0;
};

struct GFXPlatformContext_GL : GFXPlatformContextBase_GL {};

// The GLSL extensions a shader may ask for.
enum OpenGLExtension : int32_t {
    eOpenGLExtension_None = -1,
    eOpenGLExtension_OES_standard_derivatives = 0,
    eOpenGLExtension_EXT_shadow_samplers = 1,
    eOpenGLExtension_EXT_shader_framebuffer_fetch = 2,
    eOpenGLExtension_EXT_frag_depth = 3,
    eOpenGLExtension_EXT_shader_texture_lod = 4,
    eOpenGLExtension_ARB_shader_texture_lod = 5,
    eOpenGLExtension_Count = 6,
};

struct OpenGLExtensionDesc {
    const char* mpName;
    const char* mpDirective;  // the line that asks for it in GLSL
    uint32_t mAvailability;   // shares a bit with the context's extension mask where it can be used
};

class OpenGLUtil {
public:
    static void Initialize() {}
    static const OpenGLExtensionDesc& GetDesc(OpenGLExtension extension);
    // The first extension (in table order) whose name occurs in the text; eOpenGLExtension_None when none
    // does.
    static OpenGLExtension GetExtensionFromGLSL(const char* text);
};

class GFXPlatform_GL {
public:
    static GFXPlatformContext_GL* GetContext();
};

class GFXPlatformBase_GL {
public:
    // Issues the GL calls of the fields that differ from the context's current block (all of them when the
    // current block is invalid) and stores the block as current.
    static void SetRenderStateBlock(GFXPlatformContextBase_GL& context, const ZqRenderStateBlock& block);
    static GFXPlatformVertexState* CreateVertexState(GFXPlatformContextBase_GL& context,
                                                     const GFXPlatformVertexStateParams& params);
    static void DestroyVertexState(GFXPlatformVertexState* state);
    static void BindVertexState(GFXPlatformContextBase_GL& context, GFXPlatformVertexStateBase_GL* state);
    // Binds a GL texture name to a unit (as a 2D texture or a cube map) unless the unit's cache already holds it.
    static void BindTexture(GFXPlatformContextBase_GL& context, unsigned unit, GLuint name, bool cube = false);
};
