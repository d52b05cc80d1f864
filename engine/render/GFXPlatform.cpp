#include "render/GFXPlatform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/memory/Memory.h"
#include "render/GFXPlatform_GL.h"
#include "render/GFXUtility.h"
#include "render/GLThread.h"
#include "render/RenderDevice.h"
#include "render/ZqTexture_GL.h"
#include "stream/DataStream.h"

GFXPlatformTextureBinding GFXPlatform::sTextureBinding;

namespace {

GFXPlatformContext_GL* spGFXContext = nullptr;

constexpr uint32_t kMinimumVramBudget = 1073741824u;  // 1 GiB
constexpr int kNameBufferSize = 512;
// Shader data larger than this is refused before it is read.
constexpr uint64_t kMaxShaderStreamBytes = 64u << 20;

const char kNullFragmentShaderText[] = "void main(){gl_FragColor=vec4(0.0,0.0,0.0,0.0);}\n";

const OpenGLExtensionDesc kOpenGLExtensions[eOpenGLExtension_Count] = {
    {"GL_OES_standard_derivatives", "#extension GL_OES_standard_derivatives:require\n", 2},
    {"GL_EXT_shadow_samplers", "#extension GL_EXT_shadow_samplers:require\n", 2},
    {"GL_EXT_shader_framebuffer_fetch", "#extension GL_EXT_shader_framebuffer_fetch:require\n", 6},
    {"GL_EXT_frag_depth", "#extension GL_EXT_frag_depth:require\n", 2},
    {"GL_EXT_shader_texture_lod", "#extension GL_EXT_shader_texture_lod:require\n", 2},
    {"GL_ARB_shader_texture_lod", "#extension GL_ARB_shader_texture_lod:require\n", 1},
};

constexpr GFXPlatformVertexFormatDesc kVertexFormats[eGFXPlatformVertexFormat_Count] = {
    {4, eGFXPlatformComponent_Float, eGFXPlatformSize_32Bit, 1},
    {8, eGFXPlatformComponent_Float, eGFXPlatformSize_32Bit, 2},
    {12, eGFXPlatformComponent_Float, eGFXPlatformSize_32Bit, 3},
    {16, eGFXPlatformComponent_Float, eGFXPlatformSize_32Bit, 4},
    {4, eGFXPlatformComponent_Half, eGFXPlatformSize_16Bit, 2},
    {8, eGFXPlatformComponent_Half, eGFXPlatformSize_16Bit, 4},
    {4, eGFXPlatformComponent_S32, eGFXPlatformSize_32Bit, 1},
    {4, eGFXPlatformComponent_U32, eGFXPlatformSize_32Bit, 1},
    {8, eGFXPlatformComponent_S32, eGFXPlatformSize_32Bit, 2},
    {8, eGFXPlatformComponent_U32, eGFXPlatformSize_32Bit, 2},
    {12, eGFXPlatformComponent_S32, eGFXPlatformSize_32Bit, 3},
    {12, eGFXPlatformComponent_U32, eGFXPlatformSize_32Bit, 3},
    {16, eGFXPlatformComponent_S32, eGFXPlatformSize_32Bit, 4},
    {16, eGFXPlatformComponent_U32, eGFXPlatformSize_32Bit, 4},
    {4, eGFXPlatformComponent_S16, eGFXPlatformSize_16Bit, 2},
    {4, eGFXPlatformComponent_U16, eGFXPlatformSize_16Bit, 2},
    {8, eGFXPlatformComponent_S16, eGFXPlatformSize_16Bit, 4},
    {8, eGFXPlatformComponent_U16, eGFXPlatformSize_16Bit, 4},
    {4, eGFXPlatformComponent_SN16, eGFXPlatformSize_16Bit, 2},
    {4, eGFXPlatformComponent_UN16, eGFXPlatformSize_16Bit, 2},
    {8, eGFXPlatformComponent_SN16, eGFXPlatformSize_16Bit, 4},
    {8, eGFXPlatformComponent_UN16, eGFXPlatformSize_16Bit, 4},
    {4, eGFXPlatformComponent_S8, eGFXPlatformSize_8Bit, 4},
    {4, eGFXPlatformComponent_U8, eGFXPlatformSize_8Bit, 4},
    {4, eGFXPlatformComponent_SN8, eGFXPlatformSize_8Bit, 4},
    {4, eGFXPlatformComponent_UN8, eGFXPlatformSize_8Bit, 4},
    {4, eGFXPlatformComponent_Packed, eGFXPlatformSize_Packed, 3},
};

bool InSet(const uint32_t set[3], unsigned member) {
    return member < 96 && (set[member / 32] >> (member % 32)) & 1u;
}

// Runs a callable on the GL thread (see GFXPlatform_RunOnGLThread).
template <typename Fn>
bool OnGLThread(Fn&& fn) {
    return GFXPlatform_RunOnGLThread([](void* data) { (*static_cast<std::remove_reference_t<Fn>*>(data))(); },
                                     &fn);
}

// Parses "<letter><number>_<number>" with an optional trailing "[0]" (arrays are named by their first
// element); `hex` picks the base of both numbers. False for any other form.
bool ParseIndexedName(const char* name, char letter, bool hex, unsigned& first, unsigned& second) {
    if (name[0] != letter) return false;
    std::string text(name + 1);
    if (text.size() >= 3 && text.compare(text.size() - 3, 3, "[0]") == 0) text.resize(text.size() - 3);
    const size_t underscore = text.find('_');
    if (underscore == std::string::npos || underscore == 0 || underscore + 1 == text.size()) return false;
    auto parse = [hex](const std::string& digits, unsigned& out) {
        if (digits.size() > 8) return false;
        unsigned value = 0;
        for (char c : digits) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else
                return false;
            value = value * (hex ? 16 : 10) + digit;
        }
        out = value;
        return true;
    };
    return parse(text.substr(0, underscore), first) && parse(text.substr(underscore + 1), second);
}

// The 4-byte words a uniform of that kind and array size reads from its buffer.
uint32_t UniformWords(uint8_t kind, uint32_t arraySize) {
    switch (kind) {
        case GFXPlatformProgram_GL::eFloat:
            return arraySize;
        case GFXPlatformProgram_GL::eVec2:
            return 2;
        case GFXPlatformProgram_GL::eVec3:
            return 3;
        case GFXPlatformProgram_GL::eVec4:
            return 4 * arraySize;
        case GFXPlatformProgram_GL::eMatrix4:
            return 16;
        default:
            return 0;
    }
}

void FetchShaderDiagnostics(GLuint shader) {
    GLint length = 0;
    gGL.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<GLchar> text(std::max(length, 1) + 1);
    gGL.GetShaderInfoLog(shader, GLsizei(text.size()), nullptr, text.data());
    gGL.GetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    text.assign(std::max(length, 1) + 1, 0);
    gGL.GetShaderSource(shader, GLsizei(text.size()), nullptr, text.data());
}

GFXPlatformShader* CompileShader(GFXPlatformContext_GL& context, const GFXPlatformShaderStreamData& data,
                                 bool pixelShader) {
    const char* sources[eOpenGLExtension_Count + 1];
    GLint lengths[eOpenGLExtension_Count + 1];
    GLsizei count = 0;
    for (int e = 0; e < eOpenGLExtension_Count; ++e) {
        if (!((data.mExtensionFlags >> e) & 1u) ||
            !(kOpenGLExtensions[e].mAvailability & context.mExtensionMask))
            continue;
        sources[count] = kOpenGLExtensions[e].mpDirective;
        lengths[count++] = GLint(std::strlen(kOpenGLExtensions[e].mpDirective));
    }
    sources[count] = data.mpSource ? data.mpSource : "";
    lengths[count++] = GLint(data.mSourceLength);
    const GLuint shader = gGL.CreateShader(pixelShader ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
    if (shader == 0) return nullptr;
    gGL.ShaderSource(shader, count, sources, lengths);
    gGL.CompileShader(shader);
    GLint status = GL_FALSE;
    gGL.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_FALSE) {
        FetchShaderDiagnostics(shader);
        gGL.DeleteShader(shader);
        return nullptr;
    }
    auto* record = new GFXPlatformShader;
    std::memcpy(record->mParameterTypes, data.mParameterTypes, sizeof record->mParameterTypes);
    std::memcpy(record->mBufferSize, data.mBufferSize, sizeof record->mBufferSize);
    record->mGLShader = shader;
    return record;
}

void FetchProgramDiagnostics(GLuint program, const GFXPlatformProgramParams& params) {
    GLint length = 0;
    gGL.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<GLchar> text(std::max(length, 1) + 1);
    gGL.GetProgramInfoLog(program, GLsizei(text.size()), nullptr, text.data());
    for (GFXPlatformShader* shader : {params.mpVertexShader, params.mpPixelShader})
        if (shader) {
            gGL.GetShaderiv(shader->mGLShader, GL_SHADER_SOURCE_LENGTH, &length);
            text.assign(std::max(length, 1) + 1, 0);
            gGL.GetShaderSource(shader->mGLShader, GLsizei(text.size()), nullptr, text.data());
        }
}

// Vertex inputs: "A<attribute>_<index>" in hexadecimal.
void ReadVertexInputs(GFXPlatformProgram_GL& program) {
    GLint count = 0;
    gGL.GetProgramiv(program.mGLProgram, GL_ACTIVE_ATTRIBUTES, &count);
    char name[kNameBufferSize];
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = 0;
        gGL.GetActiveAttrib(program.mGLProgram, GLuint(i), kNameBufferSize, &length, &size, &type, name);
        unsigned attribute, index;
        if (!ParseIndexedName(name, 'A', true, attribute, index)) continue;
        if (attribute >= eGFXPlatformAttribute_Count || index >= 8) continue;
        if (program.mNumInputs >= GFXPlatformProgram_GL::kMaxVertexInputs) continue;
        GFXPlatformProgram_GL::VertexInput& input = program.mInputs[program.mNumInputs++];
        input.mAttribute = uint16_t(attribute);
        input.mIndex = uint16_t(index);
        input.mLocation = gGL.GetAttribLocation(program.mGLProgram, name);
        program.mAttributeMask |= uint64_t(1) << (index * 8 + attribute);
    }
}

// Uniforms: "U<buffer>_<offset in words>" in decimal, at most one per 16 bytes of a buffer of the set.
void ReadUniforms(GFXPlatformProgram_GL& program) {
    std::vector<GFXPlatformProgram_GL::UniformInfo> scratch[eEffectParameter_BufferCount];
    size_t room[eEffectParameter_BufferCount] = {};
    for (int p = 0; p < eEffectParameter_BufferCount; ++p) {
        if (!InSet(program.mParameterTypes, p)) continue;
        room[p] = (program.mBuffers[p].mSize + 3) / 4;
        scratch[p].reserve(room[p]);
    }
    GLint count = 0;
    gGL.GetProgramiv(program.mGLProgram, GL_ACTIVE_UNIFORMS, &count);
    char name[kNameBufferSize];
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = 0;
        gGL.GetActiveUniform(program.mGLProgram, GLuint(i), kNameBufferSize, &length, &size, &type, name);
        unsigned buffer, offset;
        if (!ParseIndexedName(name, 'U', false, buffer, offset)) continue;
        if (buffer >= unsigned(eEffectParameter_BufferCount) || !InSet(program.mParameterTypes, buffer))
            continue;
        GFXPlatformProgram_GL::UniformInfo info;
        switch (type) {
            case GL_FLOAT_VEC2:
                info.mKind = GFXPlatformProgram_GL::eVec2;
                break;
            case GL_FLOAT_VEC3:
                info.mKind = GFXPlatformProgram_GL::eVec3;
                break;
            case GL_FLOAT_VEC4:
                info.mKind = GFXPlatformProgram_GL::eVec4;
                break;
            case GL_FLOAT_MAT4:
                info.mKind = GFXPlatformProgram_GL::eMatrix4;
                break;
            default:
                info.mKind = GFXPlatformProgram_GL::eFloat;
                break;
        }
        info.mArraySize = uint8_t(std::clamp(size, 0, 255));
        // The upload reads the uniform's words from the buffer: they must lie inside it.
        if (uint64_t(offset) + UniformWords(info.mKind, info.mArraySize) > program.mBuffers[buffer].mSize)
            continue;
        if (scratch[buffer].size() >= room[buffer]) continue;
        info.mLocation = gGL.GetUniformLocation(program.mGLProgram, name);
        info.mOffset = uint16_t(offset);
        scratch[buffer].push_back(info);
    }
    size_t total = 0;
    for (const auto& list : scratch) total += list.size();
    program.mUniforms.reserve(total);
    for (int p = 0; p < eEffectParameter_BufferCount; ++p) {
        if (!InSet(program.mParameterTypes, p)) continue;
        program.mBuffers[p].mFirstUniform = uint16_t(program.mUniforms.size());
        program.mBuffers[p].mUniformCount = uint16_t(scratch[p].size());
        program.mUniforms.insert(program.mUniforms.end(), scratch[p].begin(), scratch[p].end());
    }
}

// Samplers: "S<k>" in upper-case hexadecimal for sampler type k + 16, units handed out in order of k.
void AssignSamplerUnits(GFXPlatformContext_GL& context, GFXPlatformProgram_GL& program) {
    unsigned unit = 0;
    for (int k = 0; k < GFXPlatformProgram_GL::kSamplerCount; ++k) {
        if (!InSet(program.mParameterTypes, unsigned(k + eEffectParameter_FirstSampler))) continue;
        if (unit >= unsigned(context.mNumTextureUnits)) break;
        char name[8];
        std::snprintf(name, sizeof name, "S%X", k);
        const GLint location = gGL.GetUniformLocation(program.mGLProgram, name);
        if (location < 0) continue;
        gGL.Uniform1i(location, GLint(unit));
        program.mSamplerUnit[k] = uint16_t(unit++);
    }
}

GFXPlatformProgram* LinkProgram(GFXPlatformContext_GL& context, const GFXPlatformProgramParams& params) {
    const GLuint glProgram = gGL.CreateProgram();
    if (glProgram == 0) return nullptr;
    auto* program = new GFXPlatformProgram_GL;
    program->mGLProgram = glProgram;
    std::fill(std::begin(program->mSamplerUnit), std::end(program->mSamplerUnit),
              GFXPlatformProgram_GL::kNoSampler);
    if (GFXPlatformShader* vertex = params.mpVertexShader) {
        std::memcpy(program->mParameterTypes, vertex->mParameterTypes, sizeof program->mParameterTypes);
        for (int p = 0; p < eEffectParameter_BufferCount; ++p)
            program->mBuffers[p].mSize = vertex->mBufferSize[p];
        gGL.AttachShader(glProgram, vertex->mGLShader);
    }
    if (GFXPlatformShader* pixel = params.mpPixelShader) {
        for (int w = 0; w < 3; ++w) program->mParameterTypes[w] |= pixel->mParameterTypes[w];
        for (int p = 0; p < eEffectParameter_BufferCount; ++p)
            program->mBuffers[p].mSize = std::max(program->mBuffers[p].mSize, pixel->mBufferSize[p]);
        gGL.AttachShader(glProgram, pixel->mGLShader);
    } else if (context.mNullFragmentShader != 0) {
        gGL.AttachShader(glProgram, context.mNullFragmentShader);
    }
    gGL.LinkProgram(glProgram);
    GLint status = GL_FALSE;
    gGL.GetProgramiv(glProgram, GL_LINK_STATUS, &status);
    if (status == GL_FALSE) {
        FetchProgramDiagnostics(glProgram, params);
        gGL.DeleteProgram(glProgram);
        delete program;
        return nullptr;
    }
    gGL.UseProgram(glProgram);
    ReadVertexInputs(*program);
    ReadUniforms(*program);
    AssignSamplerUnits(context, *program);
    // A program bound for drawing stays current: linking may run between a bind and its draw.
    gGL.UseProgram(context.mpBoundProgram ? context.mpBoundProgram->mGLProgram : 0);
    gGL.Flush();
    return program;
}

// Index buffers bind to the element target, which belongs to the bound vertex array: leave none bound.
void ReleaseVertexArrayFor(GFXPlatformContext_GL& context, GLenum target) {
    if (target != GL_ELEMENT_ARRAY_BUFFER) return;
    gGL.BindVertexArray(0);
    context.mpBoundVertexState = nullptr;
}

// The elements of a uniform of `components` floats each (up to `arraySize`) that lie inside the first
// `available` floats of the data, from the uniform's offset on.
int32_t ElementsInside(const GFXPlatformProgram_GL::UniformInfo& info, uint32_t components, int32_t arraySize,
                       uint64_t available) {
    if (uint64_t(info.mOffset) >= available) return 0;
    const uint64_t fit = (available - uint64_t(info.mOffset)) / components;
    return int32_t(std::min<uint64_t>(fit, uint64_t(std::max(arraySize, 0))));
}

// Uploads the uniforms of the program's buffer `type` from `base`, which holds `available` floats: an array
// uniform gets the elements the data holds (a mesh's bone palette is shorter than the program's array),
// any other uniform only when the data holds it whole. Nothing is read past the data.
void UploadUniforms(const GFXPlatformProgram_GL& program, ZqEffectParameterType type, const uint8_t* base,
                    uint64_t available) {
    const GFXPlatformProgram_GL::BufferEntry& entry = program.mBuffers[type];
    for (uint32_t u = 0; u < entry.mUniformCount; ++u) {
        const GFXPlatformProgram_GL::UniformInfo& info = program.mUniforms[entry.mFirstUniform + u];
        const float* values = reinterpret_cast<const float*>(base + size_t(info.mOffset) * 4);
        switch (info.mKind) {
            case GFXPlatformProgram_GL::eFloat: {
                const int32_t count = ElementsInside(info, 1, info.mArraySize, available);
                if (count > 0) gGL.Uniform1fv(info.mLocation, count, values);
                break;
            }
            case GFXPlatformProgram_GL::eVec2:
                if (ElementsInside(info, 2, 1, available) == 1) gGL.Uniform2fv(info.mLocation, 1, values);
                break;
            case GFXPlatformProgram_GL::eVec3:
                if (ElementsInside(info, 3, 1, available) == 1) gGL.Uniform3fv(info.mLocation, 1, values);
                break;
            case GFXPlatformProgram_GL::eVec4: {
                const int32_t count = ElementsInside(info, 4, info.mArraySize, available);
                if (count > 0) gGL.Uniform4fv(info.mLocation, count, values);
                break;
            }
            case GFXPlatformProgram_GL::eMatrix4: {
                if (ElementsInside(info, 16, 1, available) != 1) break;
                // Stored row by row; GL takes columns.
                float columns[16];
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) columns[c * 4 + r] = values[r * 4 + c];
                gGL.UniformMatrix4fv(info.mLocation, 1, GL_FALSE, columns);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

GFXPlatformResource::~GFXPlatformResource() {
    if (mMemoryOwner.mUsage != 0 && spGFXContext)
        GFXUtility::ClearMemoryUsage(spGFXContext->mMemoryStats, mMemoryOwner);
}

int32_t GFXPlatformProgram_GL::FindInputLocation(uint32_t attribute, uint32_t index) const {
    for (uint32_t i = 0; i < mNumInputs; ++i)
        if (mInputs[i].mAttribute == attribute && mInputs[i].mIndex == index) return mInputs[i].mLocation;
    return -1;
}

const OpenGLExtensionDesc& OpenGLUtil::GetDesc(OpenGLExtension extension) {
    return kOpenGLExtensions[extension];
}

OpenGLExtension OpenGLUtil::GetExtensionFromGLSL(const char* text) {
    if (!text) return eOpenGLExtension_None;
    for (int e = 0; e < eOpenGLExtension_Count; ++e)
        if (std::strstr(text, kOpenGLExtensions[e].mpName)) return OpenGLExtension(e);
    return eOpenGLExtension_None;
}

GFXPlatformContext_GL* GFXPlatform_GL::GetContext() {
    return spGFXContext;
}
GFXPlatformContext* GFXPlatform::TryGetContext() {
    return spGFXContext;
}

void GFXPlatform::Initialize() {
    if (spGFXContext) return;
    OpenGLUtil::Initialize();
    ZqRenderStateBlock::Initialize();
    auto* context = new GFXPlatformContext_GL;
    const GFXPlatformAttributeDesc attributes[eGFXPlatformAttribute_Count] = {
        {"POSITION", 1},     {"NORMAL", 2}, {"TANGENT", 1}, {"BLENDWEIGHT", 1},
        {"BLENDINDICES", 1}, {"COLOR", 2},  {"TEXCOORD", 8}};
    std::copy(std::begin(attributes), std::end(attributes), context->mAttributeDesc);
    context->mIndexFormatDesc[eGFXPlatformIndexFormat_U16].mSize = 2;
    context->mIndexFormatDesc[eGFXPlatformIndexFormat_U32].mSize = 4;
    std::copy(std::begin(kVertexFormats), std::end(kVertexFormats), context->mVertexFormatDesc);

    const GLenum usage[] = {GL_STATIC_DRAW, GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW};
    std::copy(std::begin(usage), std::end(usage), context->mBufferUsage);
    // Primitive 7 (quads) draws as GL_QUADS: the context is a compatibility one.
    const GLenum modes[] = {GL_POINTS,    GL_POINTS,         GL_LINES,        GL_LINE_STRIP,
                            GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS};
    std::copy(std::begin(modes), std::end(modes), context->mPrimitiveMode);
    const GLenum compare[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                              GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    std::copy(std::begin(compare), std::end(compare), context->mCompare);
    std::copy(std::begin(compare), std::end(compare), context->mStencilCompare);
    std::copy(std::begin(compare), std::end(compare), context->mDepthCompare);
    if (RenderDevice::mDepthFlip) {
        std::swap(context->mDepthCompare[1], context->mDepthCompare[4]);
        std::swap(context->mDepthCompare[3], context->mDepthCompare[6]);
    }
    const GLenum blendOps[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    std::copy(std::begin(blendOps), std::end(blendOps), context->mBlendOp);
    const GLenum factors[] = {GL_ZERO,          GL_ONE,
                              GL_SRC_COLOR,     GL_ONE_MINUS_SRC_COLOR,
                              GL_SRC_ALPHA,     GL_ONE_MINUS_SRC_ALPHA,
                              GL_DST_ALPHA,     GL_ONE_MINUS_DST_ALPHA,
                              GL_DST_COLOR,     GL_ONE_MINUS_DST_COLOR,
                              GL_CONSTANT_COLOR};
    std::copy(std::begin(factors), std::end(factors), context->mBlendFactor);
    const GLenum stencilOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                 GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    std::copy(std::begin(stencilOps), std::end(stencilOps), context->mStencilOp);

    GLint value = 0;
    gGL.GetIntegerv(GL_MAX_VERTEX_ATTRIBS, &value);
    context->mMaxVertexAttribs = std::clamp(value, 0, 64);
    value = 0;
    gGL.GetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &value);
    context->mNumTextureUnits = std::clamp(value, 0, int(GFXPlatformContextBase_GL::kMaxTextureUnits));
    for (int a = 0; a < context->mMaxVertexAttribs; ++a) gGL.DisableVertexAttribArray(GLuint(a));

    context->mCapabilities |= 0xE;
    const uint64_t vram = RenderDeviceGL_GetTotalVram();
    context->mMemoryStats.mTotalVram =
        vram < kMinimumVramBudget ? kMinimumVramBudget : uint32_t(std::min<uint64_t>(vram, UINT32_MAX));
    context->mExtensionMask = 1;

    const GLuint shader = gGL.CreateShader(GL_FRAGMENT_SHADER);
    if (shader != 0) {
        const char* text = kNullFragmentShaderText;
        gGL.ShaderSource(shader, 1, &text, nullptr);
        gGL.CompileShader(shader);
        GLint status = GL_FALSE;
        gGL.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
        if (status == GL_FALSE) {
            FetchShaderDiagnostics(shader);
            gGL.DeleteShader(shader);
        } else {
            context->mNullFragmentShader = shader;
        }
    }
    spGFXContext = context;
}

void GFXPlatform::Shutdown() {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context) return;
    if (context->mNullFragmentShader != 0) gGL.DeleteShader(context->mNullFragmentShader);
    spGFXContext = nullptr;
    delete context;
}

void GFXPlatform::EndFrame() {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context) return;
    gGL.BindVertexArray(0);
    context->mpBoundVertexState = nullptr;
    context->mpBoundProgram = nullptr;
    for (int unit = 0; unit < GFXPlatformContextBase_GL::kMaxTextureUnits; ++unit) {
        if (context->mBoundTexture[unit] == 0) continue;
        gGL.ActiveTexture(GL_TEXTURE0 + unit);
        gGL.BindTexture(context->mbBoundCubeMap[unit] ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 0);
        context->mBoundTexture[unit] = 0;
        context->mbBoundCubeMap[unit] = false;
        context->mActiveTextureUnit = unit;
    }
    context->mFrameIndex.fetch_add(1, std::memory_order_release);
    // The entries used so far are resolved now: call them without libepoxy's forwarding.
    GLEntryPointsTakeResolved();
}

bool GFXPlatform::GetFrameInfo(GFXPlatformFrameInfo& info, const GFXPlatformFrameInfoParams&) {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context) return false;
    const uint32_t frame = context->mFrameIndex.load(std::memory_order_acquire);
    info.mCompletedFrame = frame < 2 ? 0 : frame - 1;
    return true;
}

bool GFXPlatform_ReadShaderStream(const uint8_t* data, size_t size, bool pixelShader,
                                  GFXPlatformShaderStreamData& out, const char** error) {
    size_t position = 0;
    auto fail = [error](const char* why) {
        if (error) *error = why;
        return false;
    };
    auto readU32 = [&](uint32_t& value) {
        if (size - position < 4) return false;
        value = uint32_t(data[position]) | uint32_t(data[position + 1]) << 8 |
                uint32_t(data[position + 2]) << 16 | uint32_t(data[position + 3]) << 24;
        position += 4;
        return true;
    };
    auto readU16 = [&](uint16_t& value) {
        if (size - position < 2) return false;
        value = uint16_t(data[position] | data[position + 1] << 8);
        position += 2;
        return true;
    };
    out = GFXPlatformShaderStreamData{};
    uint32_t sourceLength = 0, entryCount = 0, ignored = 0;
    if (!readU32(sourceLength) || !readU32(out.mExtensionFlags) || !readU32(out.mParameterTypes[0]) ||
        !readU32(out.mParameterTypes[1]) || !readU32(out.mParameterTypes[2]) || !readU32(entryCount))
        return fail("the shader data ends inside its header");
    if (pixelShader && !readU32(ignored)) return fail("the shader data ends inside its header");
    if (entryCount > eEffectParameter_BufferCount)
        return fail("the shader data lists more than 16 parameter buffers");
    for (uint32_t i = 0; i < entryCount; ++i) {
        uint16_t buffer = 0, words = 0;
        if (!readU16(buffer) || !readU16(words))
            return fail("the shader data ends inside its parameter buffer list");
        if (buffer >= eEffectParameter_BufferCount)
            return fail("the shader data names a parameter buffer past 15");
        out.mBufferSize[buffer] = words;
    }
    if (sourceLength > size - position) return fail("the shader source runs past the end of the shader data");
    out.mpSource = reinterpret_cast<const char*>(data + position);
    // A stored length of 0 takes the text's own length (up to its first zero byte).
    out.mSourceLength = sourceLength != 0
                            ? sourceLength
                            : uint32_t(std::find(data + position, data + size, 0) - (data + position));
    return true;
}

GFXPlatformShader* GFXPlatform::CreateShader(const GFXPlatformShaderParams& params, const String&) {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context || !params.mpStream) return nullptr;
    const uint64_t size = params.mpStream->GetSize();
    if (size > kMaxShaderStreamBytes) return nullptr;
    std::vector<uint8_t> bytes(size);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(size);
    if (size != 0 && (!params.mpStream->Read(op) || op.mProcessedBytes != size)) return nullptr;
    GFXPlatformShaderStreamData data;
    const bool pixel = params.mShaderType == eGFXPlatformShader_Pixel;
    if (!GFXPlatform_ReadShaderStream(bytes.data(), bytes.size(), pixel, data, nullptr)) return nullptr;
    GFXPlatformShader* shader = nullptr;
    OnGLThread([&] { shader = CompileShader(*context, data, pixel); });
    return shader;
}

GFXPlatformProgram* GFXPlatform::CreateProgram(const GFXPlatformProgramParams& params, const String&) {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context) return nullptr;
    GFXPlatformProgram* program = nullptr;
    OnGLThread([&] { program = LinkProgram(*context, params); });
    return program;
}

void GFXPlatform::DestroyShader(GFXPlatformShader* shader) {
    if (!shader) return;
    OnGLThread([&] {
        if (shader->mGLShader != 0) gGL.DeleteShader(shader->mGLShader);
    });
    delete shader;
}

void GFXPlatform::DestroyProgram(GFXPlatformProgram* program) {
    if (!program) return;
    auto* record = static_cast<GFXPlatformProgram_GL*>(program);
    OnGLThread([&] {
        if (spGFXContext && spGFXContext->mpBoundProgram == record) spGFXContext->mpBoundProgram = nullptr;
        if (record->mGLProgram != 0) gGL.DeleteProgram(record->mGLProgram);
    });
    delete record;
}

void GFXPlatform::GetProgramInfo(GFXPlatformProgramInfo& info, GFXPlatformProgram* program) {
    info.mpProgram = program;
    info.mUnused = 0;
}

GFXPlatformBuffer* GFXPlatform::CreateBuffer(const GFXPlatformBufferParams& params) {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context) return nullptr;
    auto* buffer = new GFXPlatformBufferBase_GL;
    buffer->mSize = params.mSize;
    if (params.mBufferUsage & eGFXPlatformBuffer_CPUMemory) {
        const size_t bytes = (size_t(params.mSize) + 31) & ~size_t(31);
        buffer->mpCPUMemory = std::aligned_alloc(32, bytes == 0 ? 32 : bytes);
        if (!buffer->mpCPUMemory) {
            Memory::AddFailedHeapAllocationSize(int(params.mSize));
            delete buffer;
            return nullptr;
        }
        buffer->mbCPUMemory = true;
        if (params.mpInitialData) std::memcpy(buffer->mpCPUMemory, params.mpInitialData, params.mSize);
    } else {
        buffer->mTarget =
            (params.mBufferUsage & eGFXPlatformBuffer_Vertex) ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
        const int usage = std::clamp(int(params.mResourceUsage), 0, 2);
        buffer->mGLUsage = context->mBufferUsage[usage];
        bool created = false;
        OnGLThread([&] {
            gGL.GenBuffers(1, &buffer->mGLBuffer);
            if (buffer->mGLBuffer == 0) return;
            ReleaseVertexArrayFor(*context, buffer->mTarget);
            created = RenderDevice::AllocateGLBuffer(buffer->mGLBuffer, buffer->mTarget, params.mSize,
                                                     params.mpInitialData, buffer->mGLUsage);
            gGL.BindBuffer(buffer->mTarget, 0);
            if (!created) {
                gGL.DeleteBuffers(1, &buffer->mGLBuffer);
                buffer->mGLBuffer = 0;
            }
        });
        if (!created) {
            delete buffer;
            return nullptr;
        }
    }
    GFXUtility::SetBufferMemoryUsage(context->mMemoryStats, buffer->mMemoryOwner, params);
    if (context->mCapabilities & (1u << eGFXPlatformCap_MultipleRenderThreads))
        OnGLThread([] { gGL.Flush(); });
    return buffer;
}

void GFXPlatform::DestroyBuffer(GFXPlatformBuffer* buffer) {
    if (!buffer) return;
    auto* record = static_cast<GFXPlatformBufferBase_GL*>(buffer);
    if (record->mbCPUMemory) {
        std::free(record->mpCPUMemory);
    } else if (record->mGLBuffer != 0) {
        OnGLThread([&] { gGL.DeleteBuffers(1, &record->mGLBuffer); });
    }
    delete record;
}

bool GFXPlatform::UpdateBuffer(GFXPlatformBuffer* buffer, const GFXPlatformResourceUpdateParams& params) {
    if (!spGFXContext || !buffer) return false;
    auto* record = static_cast<GFXPlatformBufferBase_GL*>(buffer);
    if (params.mOffset >= record->mSize) return false;
    const uint32_t size = std::min(params.mSize, record->mSize - params.mOffset);
    if (record->mbCPUMemory) {
        if (params.mpSrc && size)
            std::memcpy(static_cast<uint8_t*>(record->mpCPUMemory) + params.mOffset, params.mpSrc, size);
        return true;
    }
    bool result = false;
    OnGLThread([&] {
        ReleaseVertexArrayFor(*spGFXContext, record->mTarget);
        if (params.mOffset == 0 && size == record->mSize) {
            result = RenderDevice::AllocateGLBuffer(record->mGLBuffer, record->mTarget, size, params.mpSrc,
                                                    record->mGLUsage);
            gGL.BindBuffer(record->mTarget, 0);
            return;
        }
        gGL.BindBuffer(record->mTarget, record->mGLBuffer);
        gGL.BufferSubData(record->mTarget, GLintptr(params.mOffset), GLsizeiptr(size), params.mpSrc);
        gGL.BindBuffer(record->mTarget, 0);
        result = true;
    });
    return result;
}

void* GFXPlatform::GetBufferCPUMemory(GFXPlatformBuffer* buffer) {
    auto* record = static_cast<GFXPlatformBufferBase_GL*>(buffer);
    return record && record->mbCPUMemory ? record->mpCPUMemory : nullptr;
}

GFXPlatformVertexState* GFXPlatform::CreateVertexState(const GFXPlatformVertexStateParams& params) {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context) return nullptr;
    GFXPlatformVertexState* state = nullptr;
    OnGLThread([&] { state = GFXPlatformBase_GL::CreateVertexState(*context, params); });
    return state;
}

void GFXPlatform::DestroyVertexState(GFXPlatformVertexState* state) {
    if (!state) return;
    OnGLThread([&] { GFXPlatformBase_GL::DestroyVertexState(state); });
}

void GFXPlatform::BindProgram(GFXPlatformProgram* program) {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context || !program) return;
    auto* record = static_cast<GFXPlatformProgram_GL*>(program);
    context->mpBoundProgram = record;
    context->mpBoundVertexState = nullptr;
    gGL.UseProgram(record->mGLProgram);
}

void GFXPlatform::BindProgramBuffer(ZqEffectParameterType type, GFXPlatformBuffer* buffer, unsigned offset) {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context || !context->mpBoundProgram || !buffer) return;
    if (type < 0 || type >= eEffectParameter_BufferCount) return;
    auto* record = static_cast<GFXPlatformBufferBase_GL*>(buffer);
    if (!record->mbCPUMemory) return;
    const GFXPlatformProgram_GL& program = *context->mpBoundProgram;
    // The program reads its buffer's words: they must lie inside the memory given.
    if ((uint64_t(offset) + program.mBuffers[type].mSize) * 4 > record->mSize) return;
    UploadUniforms(program, type, static_cast<const uint8_t*>(record->mpCPUMemory) + size_t(offset) * 4,
                   record->mSize / 4 - uint64_t(offset));
}

void GFXPlatform::BindProgramBufferData(ZqEffectParameterType type, const void* data, unsigned size) {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context || !context->mpBoundProgram || !data) return;
    if (type < 0 || type >= eEffectParameter_BufferCount) return;
    // `size` counts four-float vectors.
    UploadUniforms(*context->mpBoundProgram, type, static_cast<const uint8_t*>(data), uint64_t(size) * 4);
}

namespace {
// The texture unit of a sampler parameter of the bound program; -1 when it has none (or no program is bound).
int BoundSamplerUnit(ZqEffectParameterType type) {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context || !context->mpBoundProgram) return -1;
    const int sampler = int(type) - eEffectParameter_FirstSampler;
    if (sampler < 0 || sampler >= GFXPlatformProgram_GL::kSamplerCount) return -1;
    const uint16_t unit = context->mpBoundProgram->mSamplerUnit[sampler];
    return unit == GFXPlatformProgram_GL::kNoSampler ? -1 : int(unit);
}

ZqEffectSamplerFilterType SamplerFilterOf(ZqEffectParameterType type) {
    const ZqEffectParameterDesc* desc = ZqEffectParameterUtil::GetDesc(type);
    return desc ? desc->mSamplerFilter : eEffectSamplerFilter_Standard;
}
}  // namespace

void GFXPlatform::BindProgramTexture(ZqEffectParameterType type, ZqTexture* texture,
                                     const ZqSamplerStateBlock& state) {
    if (!texture || !sTextureBinding.mpGetSamplingName) return;
    const int unit = BoundSamplerUnit(type);
    if (unit < 0) return;
    const bool cube = sTextureBinding.mpIsCubeMap != nullptr && sTextureBinding.mpIsCubeMap(texture);
    GFXPlatformBase_GL::BindTexture(*spGFXContext, unsigned(unit), sTextureBinding.mpGetSamplingName(texture), cube);
    if (sTextureBinding.mpApplySamplerState)
        sTextureBinding.mpApplySamplerState(texture, state, int(SamplerFilterOf(type)));
}

void GFXPlatform_BindProgramTexture(ZqEffectParameterType type, ZqTexture_Mac* texture,
                                    const ZqSamplerStateBlock& state) {
    if (!texture) return;
    const int unit = BoundSamplerUnit(type);
    if (unit < 0) return;
    GFXPlatformBase_GL::BindTexture(*spGFXContext, unsigned(unit), texture->GLReadTexture(),
                                    texture->mTextureLayout == eTextureLayout_Cube);
    // The sampler state goes to the texture bound on the active unit, which BindTexture may have left alone.
    if (spGFXContext->mActiveTextureUnit != unit) {
        gGL.ActiveTexture(GL_TEXTURE0 + unit);
        spGFXContext->mActiveTextureUnit = unit;
    }
    texture->SetGLSamplerState(state, SamplerFilterOf(type));
}

void GFXPlatform_BindTextureForUpdate(uint32_t name, bool cube) {
    const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context) {
        gGL.BindTexture(target, name);
        return;
    }
    const int unit = context->mActiveTextureUnit < 0 ? 0 : context->mActiveTextureUnit;
    if (context->mActiveTextureUnit < 0) {
        gGL.ActiveTexture(GL_TEXTURE0);
        context->mActiveTextureUnit = 0;
    }
    gGL.BindTexture(target, name);
    context->mBoundTexture[unit] = name;
    context->mbBoundCubeMap[unit] = cube;
}

void GFXPlatform_ForgetTexture(uint32_t name) {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context || name == 0) return;
    for (GLuint& bound : context->mBoundTexture)
        if (bound == name) bound = 0;
}

void GFXPlatformBase_GL::BindTexture(GFXPlatformContextBase_GL& context, unsigned unit, GLuint name, bool cube) {
    if (unit >= unsigned(GFXPlatformContextBase_GL::kMaxTextureUnits) ||
        (context.mBoundTexture[unit] == name && context.mbBoundCubeMap[unit] == cube))
        return;
    if (context.mActiveTextureUnit != int(unit)) {
        gGL.ActiveTexture(GL_TEXTURE0 + unit);
        context.mActiveTextureUnit = int(unit);
    }
    gGL.BindTexture(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, name);
    context.mBoundTexture[unit] = name;
    context.mbBoundCubeMap[unit] = cube;
}

void GFXPlatform::Draw(const GFXPlatformDrawParams& params) {
    GFXPlatformContext_GL* context = spGFXContext;
    if (!context || !params.mpVertexState) return;
    GFXPlatformBase_GL::SetRenderStateBlock(*context, params.mRenderState);
    auto* state = static_cast<GFXPlatformVertexStateBase_GL*>(params.mpVertexState);
    GFXPlatformBase_GL::BindVertexState(*context, state);
    const uint32_t primitive = uint32_t(params.mPrimitiveType);
    const uint32_t perInstance =
        GFXPlatformPrimitiveType_GetNumVerts(params.mPrimitiveType, params.mPrimitiveCount);
    const uint64_t count64 = uint64_t(params.mInstanceCount) * perInstance;
    if (primitive >= eGFXPlatformPrimitive_Count || count64 == 0 || count64 > uint64_t(INT32_MAX)) return;
    const GLsizei count = GLsizei(count64);
    const GLenum mode = context->mPrimitiveMode[primitive];
    if (state->mIndexType != 0) {
        const uintptr_t offset = uintptr_t(params.mStartIndex) * state->mIndexSize;
        gGL.DrawRangeElements(mode, params.mMinIndex, params.mMaxIndex, count, state->mIndexType,
                              reinterpret_cast<const void*>(offset));
    } else {
        gGL.DrawArrays(mode, GLint(params.mStartIndex), count);
    }
}

bool GFXPlatform_RunOnGLThread(void (*fn)(void*), void* data) {
    return GLThread::Run(fn, data);
}

const GFXPlatformVertexFormatDesc& GFXPlatform_GetVertexFormatDesc(GFXPlatformVertexFormat format) {
    return kVertexFormats[format];
}
