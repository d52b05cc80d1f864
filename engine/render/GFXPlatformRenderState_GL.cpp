// Render-state blocks and vertex states on GL.
#include <algorithm>

#include "reflection/Console.h"
#include "render/GFXPlatform_GL.h"
#include "render/GFXUtility.h"
#include "render/RenderDevice.h"

namespace {

// Values past a table (fields are wider than their value ranges) read its first entry.
template <size_t N>
GLenum Lookup(const GLenum (&table)[N], uint32_t value) {
    return value < N ? table[value] : table[0];
}

// The GL component type of each GFXPlatformVertexComponentType, and whether GL normalizes it. Packed 11/11/10
// has no GL vertex type here (0).
struct GLComponent {
    GLenum mType;
    GLboolean mNormalized;
};
constexpr GLComponent kGLComponents[] = {
    {0, GL_FALSE},
    {GL_FLOAT, GL_FALSE},
    {GL_HALF_FLOAT, GL_FALSE},
    {GL_INT, GL_FALSE},
    {GL_UNSIGNED_INT, GL_FALSE},
    {GL_SHORT, GL_FALSE},
    {GL_SHORT, GL_TRUE},
    {GL_UNSIGNED_SHORT, GL_FALSE},
    {GL_UNSIGNED_SHORT, GL_TRUE},
    {GL_BYTE, GL_FALSE},
    {GL_BYTE, GL_TRUE},
    {GL_UNSIGNED_BYTE, GL_FALSE},
    {GL_UNSIGNED_BYTE, GL_TRUE},
    {0, GL_FALSE},
};

bool sPackedFormatReported = false;

}  // namespace

void GFXPlatformBase_GL::SetRenderStateBlock(GFXPlatformContextBase_GL& context,
                                             const ZqRenderStateBlock& block) {
    const ZqRenderStateBlock& current = context.mCurrentState;
    const bool forced = current == ZqRenderStateBlock::kInvalid;
    uint32_t diff[3];
    for (int w = 0; w < 3; ++w) diff[w] = (current.mData[w] ^ block.mData[w]) & ~context.mIgnoreMask.mData[w];
    if (!forced && (diff[0] | diff[1] | diff[2]) == 0) return;
    auto changed = [&](uint32_t field) {
        const ZqRenderStateBlock::Entry& entry = ZqRenderStateBlock::smEntries[field];
        return forced || (diff[entry.mWord] & entry.mMask) != 0;
    };
    auto field = [&](uint32_t f) { return block.InternalGetRenderState(f); };
    auto enable = [](GLenum capability, bool on) { on ? gGL.Enable(capability) : gGL.Disable(capability); };

    if (changed(eRenderState_StencilTest)) enable(GL_STENCIL_TEST, field(eRenderState_StencilTest) != 0);
    if (changed(eRenderState_StencilFail) || changed(eRenderState_StencilDepthFail) ||
        changed(eRenderState_StencilPass))
        gGL.StencilOp(Lookup(context.mStencilOp, field(eRenderState_StencilFail)),
                      Lookup(context.mStencilOp, field(eRenderState_StencilDepthFail)),
                      Lookup(context.mStencilOp, field(eRenderState_StencilPass)));
    if (changed(eRenderState_StencilFunc) || changed(eRenderState_StencilRef) ||
        changed(eRenderState_StencilReadMask))
        gGL.StencilFunc(Lookup(context.mStencilCompare, field(eRenderState_StencilFunc)),
                        GLint(field(eRenderState_StencilRef)), field(eRenderState_StencilReadMask));
    if (changed(eRenderState_StencilWriteMask)) gGL.StencilMask(field(eRenderState_StencilWriteMask));

    if (changed(eRenderState_DepthTest)) enable(GL_DEPTH_TEST, field(eRenderState_DepthTest) != 0);
    gGL.DepthFunc(Lookup(context.mDepthCompare, field(eRenderState_DepthFunc)));
    if (changed(eRenderState_DepthWrite)) gGL.DepthMask(field(eRenderState_DepthWrite) ? GL_TRUE : GL_FALSE);

    if (changed(eRenderState_Blend)) enable(GL_BLEND, field(eRenderState_Blend) != 0);
    const bool separate = field(eRenderState_SeparateAlphaBlend) != 0;
    const bool factorsChanged = changed(eRenderState_SrcBlend) || changed(eRenderState_DestBlend) ||
                                changed(eRenderState_AlphaSrcBlend) || changed(eRenderState_AlphaDestBlend);
    bool setEquation = false, setFactors = false;
    if (changed(eRenderState_SeparateAlphaBlend)) {
        setEquation = setFactors = true;
    } else if (changed(eRenderState_BlendOp) || changed(eRenderState_AlphaBlendOp)) {
        setEquation = true;
        setFactors = factorsChanged;
    } else {
        setFactors = factorsChanged;
    }
    if (setEquation) {
        if (separate)
            gGL.BlendEquationSeparate(Lookup(context.mBlendOp, field(eRenderState_BlendOp)),
                                      Lookup(context.mBlendOp, field(eRenderState_AlphaBlendOp)));
        else
            gGL.BlendEquation(Lookup(context.mBlendOp, field(eRenderState_BlendOp)));
    }
    if (setFactors) {
        if (separate)
            gGL.BlendFuncSeparate(Lookup(context.mBlendFactor, field(eRenderState_SrcBlend)),
                                  Lookup(context.mBlendFactor, field(eRenderState_DestBlend)),
                                  Lookup(context.mBlendFactor, field(eRenderState_AlphaSrcBlend)),
                                  Lookup(context.mBlendFactor, field(eRenderState_AlphaDestBlend)));
        else
            gGL.BlendFunc(Lookup(context.mBlendFactor, field(eRenderState_SrcBlend)),
                          Lookup(context.mBlendFactor, field(eRenderState_DestBlend)));
    }

    if (changed(eRenderState_ColorWriteMask)) {
        const uint32_t mask = field(eRenderState_ColorWriteMask);
        gGL.ColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE,
                      mask & 4 ? GL_TRUE : GL_FALSE, mask & 8 ? GL_TRUE : GL_FALSE);
    }

    if (changed(eRenderState_PolygonOffset)) {
        if (field(eRenderState_PolygonOffset)) {
            gGL.Enable(GL_POLYGON_OFFSET_FILL);
            gGL.PolygonOffset(RenderDevice::mDepthFlip ? -1.0f : 1.0f, 0.0f);
        } else {
            gGL.Disable(GL_POLYGON_OFFSET_FILL);
        }
    }

    if (changed(eRenderState_CullMode) || changed(eRenderState_CullFlip)) {
        const uint32_t mode = field(eRenderState_CullMode);
        if (mode == 1 || mode == 2) {
            const bool invert = field(eRenderState_CullFlip) != 0;
            gGL.Enable(GL_CULL_FACE);
            gGL.FrontFace((mode == 1) != invert ? GL_CCW : GL_CW);
        } else {
            gGL.Disable(GL_CULL_FACE);
        }
    }

    if (RenderDevice::mRenderCaps & (1u << 11)) {
        if (changed(eRenderState_AlphaTest)) enable(GL_ALPHA_TEST, field(eRenderState_AlphaTest) != 0);
        if (changed(eRenderState_AlphaFunc) || changed(eRenderState_AlphaRef))
            gGL.AlphaFunc(Lookup(context.mCompare, field(eRenderState_AlphaFunc)),
                          float(field(eRenderState_AlphaRef)) / 255.0f);
    }
    context.mCurrentState = block;
}

GFXPlatformVertexState* GFXPlatformBase_GL::CreateVertexState(GFXPlatformContextBase_GL& context,
                                                              const GFXPlatformVertexStateParams& params) {
    auto* state = new GFXPlatformVertexStateBase_GL;
    gGL.GenVertexArrays(1, &state->mVertexArray);
    gGL.BindVertexArray(state->mVertexArray);
    // The vertex array made here replaces the bound one in GL: the cache must not claim otherwise.
    context.mpBoundVertexState = nullptr;
    auto* indexBuffer = static_cast<GFXPlatformBufferBase_GL*>(params.mpIndexBuffer);
    gGL.BindBuffer(GL_ELEMENT_ARRAY_BUFFER,
                   indexBuffer && !indexBuffer->mbCPUMemory ? indexBuffer->mGLBuffer : 0);

    auto* program = static_cast<GFXPlatformProgram_GL*>(params.mProgramInfo.mpProgram);
    uint64_t unread = program ? program->mAttributeMask : 0;
    uint64_t enabled = 0;
    const uint32_t attributeCount =
        std::min<uint32_t>(params.mAttributeCount, GFXPlatformVertexStateParams::kMaxAttributes);
    for (uint32_t a = 0; a < attributeCount; ++a) {
        const GFXPlatformAttributeParams& entry = params.mAttributes[a];
        // Mesh files carry these values: an entry outside the tables is skipped.
        if (uint32_t(entry.mFormat) >= uint32_t(eGFXPlatformVertexFormat_Count) ||
            uint32_t(entry.mAttribute) >= uint32_t(eGFXPlatformAttribute_Count) ||
            entry.mAttributeIndex >= 8 ||
            entry.mBufferIndex >= uint32_t(GFXPlatformVertexStateParams::kMaxVertexBuffers))
            continue;
        const uint64_t bit = uint64_t(1) << (entry.mAttributeIndex * 8 + entry.mAttribute);
        if (!(unread & bit)) continue;
        unread &= ~bit;
        const GFXPlatformVertexFormatDesc& format = context.mVertexFormatDesc[entry.mFormat];
        const GLComponent component = kGLComponents[format.mComponentType];
        if (component.mType == 0) {
            if (!sPackedFormatReported) {
                sPackedFormatReported = true;
                Console_Printf(
                    "Vertex data in the packed 11/11/10 format cannot be drawn here; its inputs are left "
                    "unbound.\n");
            }
            continue;
        }
        const int32_t location = program->FindInputLocation(entry.mAttribute, entry.mAttributeIndex);
        const GFXPlatformVertexBufferSlot& slot = params.mVertexBuffers[entry.mBufferIndex];
        auto* vertexBuffer = static_cast<GFXPlatformBufferBase_GL*>(slot.mpBuffer);
        // Without a GL buffer the offset would be read as a client memory address.
        if (location < 0 || location >= 64 || !vertexBuffer || vertexBuffer->mbCPUMemory) continue;
        gGL.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer->mGLBuffer);
        gGL.VertexAttribPointer(GLuint(location), GLint(format.mComponentCount), component.mType,
                                component.mNormalized, GLsizei(slot.mStride),
                                reinterpret_cast<const void*>(uintptr_t(entry.mBufferOffset)));
        gGL.EnableVertexAttribArray(GLuint(location));
        enabled |= uint64_t(1) << location;
    }
    gGL.BindBuffer(GL_ARRAY_BUFFER, 0);
    for (int location = 0; location < context.mMaxVertexAttribs; ++location)
        if (!((enabled >> location) & 1)) gGL.DisableVertexAttribArray(GLuint(location));
    gGL.BindVertexArray(0);
    if (context.mCapabilities & (1u << eGFXPlatformCap_MultipleRenderThreads)) gGL.Flush();
    if (uint32_t(params.mIndexFormat) < uint32_t(eGFXPlatformIndexFormat_Count)) {
        state->mIndexSize = context.mIndexFormatDesc[params.mIndexFormat].mSize;
        state->mIndexType =
            params.mIndexFormat == eGFXPlatformIndexFormat_U16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    }
    return state;
}

void GFXPlatformBase_GL::DestroyVertexState(GFXPlatformVertexState* state) {
    if (!state) return;
    auto* record = static_cast<GFXPlatformVertexStateBase_GL*>(state);
    if (GFXPlatformContext_GL* context = GFXPlatform_GL::GetContext())
        if (context->mpBoundVertexState == record) {
            gGL.BindVertexArray(0);
            context->mpBoundVertexState = nullptr;
        }
    if (record->mVertexArray != 0) gGL.DeleteVertexArrays(1, &record->mVertexArray);
    delete record;
}

void GFXPlatformBase_GL::BindVertexState(GFXPlatformContextBase_GL& context,
                                         GFXPlatformVertexStateBase_GL* state) {
    if (context.mpBoundVertexState == state) return;
    gGL.BindVertexArray(state ? state->mVertexArray : 0);
    context.mpBoundVertexState = state;
}
