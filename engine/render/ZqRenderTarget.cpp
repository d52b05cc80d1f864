#include "render/ZqRenderTarget.h"

#include "render/RenderDevice.h"
#include "render/TextureUtility.h"
#include "render/ZqTexture.h"

namespace {

// Render capability 19: 16-bit float targets for the HDR back buffer and the wider glow buffers.
constexpr uint32_t kRenderCapFloatTargets = 1u << 19;

ZqRenderTargetDesc gTargetDesc[eRenderTargetID_ConstantCount];

const char* const kConstantNames[eRenderTargetID_ConstantCount] = {
    "eRenderTargetID_BackBuffer",
    "eRenderTargetID_BackBufferHDR",
    "eRenderTargetID_BackBufferRGBM",
    "eRenderTargetID_DepthBuffer",
    "eRenderTargetID_GBuffer0",
    "eRenderTargetID_GBuffer1",
    "eRenderTargetID_Velocity",
    "eRenderTargetID_LinearDepth",
    "eRenderTargetID_AlphaMeshLinearDepth",
    "eRenderTargetID_LinearDepthExtruded",
    "eRenderTargetID_Occlusion",
    "eRenderTargetID_BackBufferQuarter",
    "eRenderTargetID_DepthBufferQuarter",
    "eRenderTargetID_LinearDepthQuarter",
    "eRenderTargetID_OutlineSrc",
    "eRenderTargetID_OutlineSrcQuarter",
    "eRenderTargetID_Outline",
    "eRenderTargetID_OutlineBlur1x",
    "eRenderTargetID_OutlineBlur2x",
    "eRenderTargetID_OutlineBlur3x",
    "eRenderTargetID_BrushOffset",
    "eRenderTargetID_GlowBlur1x",
    "eRenderTargetID_GlowBlur2x",
    "eRenderTargetID_GlowBlur3x",
    "eRenderTargetID_GlowBlur4x",
    "eRenderTargetID_DepthOfField",
    "eRenderTargetID_DofBlur1x",
    "eRenderTargetID_DofBlur2x",
    "eRenderTargetID_DofBlur3x",
    "eRenderTargetID_NewDepthOfField",
    "eRenderTargetID_NewDepthOfFieldHalf",
    "eRenderTargetID_NewDofNearH",
    "eRenderTargetID_NewDofNearV",
    "eRenderTargetID_NewDofFarH1x",
    "eRenderTargetID_NewDofFarV1x",
    "eRenderTargetID_NewDofFarH2x",
    "eRenderTargetID_NewDofFarV2x",
    "eRenderTargetID_RadialBlur",
    "eRenderTargetID_SMAA_Edges",
    "eRenderTargetID_SMAA_Blend",
};

// Usage, scene flag and scales of one constant target; the usages and scales that differ between quality
// level 0 and the higher levels are chosen by the caller.
struct ConstantRow {
    ZqRenderTargetUsage mUsage;
    int32_t mSceneFlag;
    float mWidthScale;
    float mHeightScale;
};

void SetRow(ZqRenderTargetConstantID id, const ConstantRow& row) {
    ZqRenderTargetDesc& desc = gTargetDesc[id];
    desc.mpName = kConstantNames[id];
    desc.mUsage = row.mUsage;
    desc.mSceneFlag = row.mSceneFlag;
    desc.mClear = ZqRenderTargetClear();
    desc.mWidthScale = row.mWidthScale;
    desc.mHeightScale = row.mHeightScale;
}

void FillDescriptions(RenderQualityType quality) {
    const bool level0 = quality == eRenderQuality_0;
    // The scales of the new depth-of-field buffers follow the configuration's level, a missing
    // configuration counting as a higher level.
    const bool scaleLevel0 = RenderConfiguration::GetQuality() == eRenderQuality_0;
    const bool floatTargets = (RenderDevice::mRenderCaps & kRenderCapFloatTargets) != 0;
    const ZqRenderTargetUsage depthUsage = level0 ? eRenderTargetUsage_R32F : eRenderTargetUsage_R16F;
    const ZqRenderTargetUsage hdrUsage = floatTargets ? eRenderTargetUsage_RGBA16F : eRenderTargetUsage_RGBA8;
    constexpr ZqRenderTargetUsage rgba8 = eRenderTargetUsage_RGBA8;

    SetRow(eRenderTargetID_BackBuffer, {rgba8, 1, 1.0f, 1.0f});
    SetRow(eRenderTargetID_BackBufferHDR, {hdrUsage, 1, 1.0f, 1.0f});
    SetRow(eRenderTargetID_BackBufferRGBM, {rgba8, 1, 1.0f, 1.0f});
    SetRow(eRenderTargetID_DepthBuffer, {eRenderTargetUsage_DepthStencil, 1, 1.0f, 1.0f});
    SetRow(eRenderTargetID_GBuffer0, {rgba8, 1, 1.0f, 1.0f});
    SetRow(eRenderTargetID_GBuffer1, {rgba8, 1, 1.0f, 1.0f});
    SetRow(eRenderTargetID_Velocity, {rgba8, 1, 1.0f, 1.0f});
    SetRow(eRenderTargetID_LinearDepth, {depthUsage, 1, 1.0f, 1.0f});
    SetRow(eRenderTargetID_AlphaMeshLinearDepth, {rgba8, 1, 1.0f, 1.0f});
    SetRow(eRenderTargetID_LinearDepthExtruded, {depthUsage, 0, 1.0f, 1.0f});
    SetRow(eRenderTargetID_Occlusion, {rgba8, 1, 1.0f, 1.0f});
    SetRow(eRenderTargetID_BackBufferQuarter, {rgba8, 1, 0.5f, 0.5f});
    gTargetDesc[eRenderTargetID_BackBufferQuarter].mClear.mColor[3] = 1.0f;
    SetRow(eRenderTargetID_DepthBufferQuarter, {depthUsage, 1, 0.5f, 0.5f});
    SetRow(eRenderTargetID_LinearDepthQuarter, {depthUsage, 1, 0.5f, 0.5f});
    SetRow(eRenderTargetID_OutlineSrc, {rgba8, 0, 1.0f, 1.0f});
    SetRow(eRenderTargetID_OutlineSrcQuarter, {level0 ? rgba8 : eRenderTargetUsage_R16F, 0, 0.5f, 0.5f});
    SetRow(eRenderTargetID_Outline, {rgba8, 0, 0.5f, 0.5f});
    SetRow(eRenderTargetID_OutlineBlur1x, {rgba8, 0, 0.25f, 0.25f});
    SetRow(eRenderTargetID_OutlineBlur2x, {rgba8, 0, 0.125f, 0.125f});
    SetRow(eRenderTargetID_OutlineBlur3x, {rgba8, 0, 0.0625f, 0.0625f});
    SetRow(eRenderTargetID_BrushOffset, {eRenderTargetUsage_RG16F, 0, 1.0f, 1.0f});
    SetRow(eRenderTargetID_GlowBlur1x, {rgba8, 0, 0.5f, 0.5f});
    SetRow(eRenderTargetID_GlowBlur2x, {hdrUsage, 0, 0.25f, 0.25f});
    SetRow(eRenderTargetID_GlowBlur3x, {hdrUsage, 0, 0.125f, 0.125f});
    SetRow(eRenderTargetID_GlowBlur4x, {hdrUsage, 0, 0.0625f, 0.0625f});
    SetRow(eRenderTargetID_DepthOfField, {rgba8, 0, 1.0f, 1.0f});
    SetRow(eRenderTargetID_DofBlur1x, {rgba8, 0, 0.5f, 0.5f});
    SetRow(eRenderTargetID_DofBlur2x, {rgba8, 0, 0.25f, 0.25f});
    SetRow(eRenderTargetID_DofBlur3x, {rgba8, 0, 0.125f, 0.125f});
    SetRow(eRenderTargetID_NewDepthOfField, {rgba8, 0, 1.0f, 1.0f});
    SetRow(eRenderTargetID_NewDepthOfFieldHalf, {rgba8, 0, 0.5f, 0.5f});
    const float narrow = scaleLevel0 ? 0.5f : 0.25f;
    const float shortSide = scaleLevel0 ? 0.5f : 0.25f;
    SetRow(eRenderTargetID_NewDofNearH, {rgba8, 0, narrow, 0.5f});
    SetRow(eRenderTargetID_NewDofNearV, {rgba8, 0, narrow, shortSide});
    SetRow(eRenderTargetID_NewDofFarH1x, {rgba8, 0, narrow, 0.5f});
    SetRow(eRenderTargetID_NewDofFarV1x, {rgba8, 0, narrow, shortSide});
    SetRow(eRenderTargetID_NewDofFarH2x, {rgba8, 0, 0.25f, shortSide});
    SetRow(eRenderTargetID_NewDofFarV2x, {rgba8, 0, 0.25f, 0.25f});
    SetRow(eRenderTargetID_RadialBlur, {rgba8, 0, 0.5f, 0.5f});
    SetRow(eRenderTargetID_SMAA_Edges, {rgba8, 0, 1.0f, 1.0f});
    SetRow(eRenderTargetID_SMAA_Blend, {rgba8, 0, 1.0f, 1.0f});
}

// The table holds the higher levels' values until the post-effect set-up fills it for the running quality.
const bool gTargetDescFilled = (FillDescriptions(eRenderQuality_None), true);

void GetTextureMipSize(const ZqTexture* texture, int level, int& width, int& height) {
    TextureUtility::GetMipSize(static_cast<int>(texture->mWidth), static_cast<int>(texture->mHeight), level,
                               width, height);
}

}  // namespace

const char* ZqRenderTargetUsage_ToString(ZqRenderTargetUsage usage) {
    switch (usage) {
        case eRenderTargetUsage_Unused:
            return "eRenderTargetUsage_Unused";
        case eRenderTargetUsage_Default:
            return "eRenderTargetUsage_Default";
        case eRenderTargetUsage_RGBA8:
            return "eRenderTargetUsage_RGBA8";
        case eRenderTargetUsage_sRGBA8:
            return "eRenderTargetUsage_sRGBA8";
        case eRenderTargetUsage_RGB565:
            return "eRenderTargetUsage_RGB565";
        case eRenderTargetUsage_RGBA16F:
            return "eRenderTargetUsage_RGBA16F";
        case eRenderTargetUsage_RGBA32F:
            return "eRenderTargetUsage_RGBA32F";
        case eRenderTargetUsage_RG16F:
            return "eRenderTargetUsage_RG16F";
        case eRenderTargetUsage_ShadowMap16:
            return "eRenderTargetUsage_ShadowMap16";
        case eRenderTargetUsage_ShadowMap24:
            return "eRenderTargetUsage_ShadowMap24";
        case eRenderTargetUsage_Depth:
            return "eRenderTargetUsage_Depth";
        case eRenderTargetUsage_DepthStencil:
            return "eRenderTargetUsage_DepthStencil";
        case eRenderTargetUsage_WriteOnlyDepthStencil:
            return "eRenderTargetUsage_WriteOnlyDepthStencil";
        case eRenderTargetUsage_LinearDepth:
            return "eRenderTargetUsage_LinearDepth";
        default:
            return "Unknown";
    }
}

void ZqRenderTargetUtil::Initialize(RenderQualityType quality) {
    (void)gTargetDescFilled;
    FillDescriptions(quality);
}

const ZqRenderTargetDesc& ZqRenderTargetUtil::GetDesc(ZqRenderTargetConstantID id) {
    return gTargetDesc[id];
}

void ZqRenderTargetUtil::GetResolution(const ZqRenderTargetDesc& desc, int gameWidth, int gameHeight,
                                       float scale, int mip, int& width, int& height) {
    const int w = static_cast<int>(static_cast<float>(gameWidth) * scale * desc.mWidthScale);
    const int h = static_cast<int>(static_cast<float>(gameHeight) * scale * desc.mHeightScale);
    TextureUtility::GetMipSize(w, h, mip, width, height);
}

ZqRenderTargetIDSet::ZqRenderTargetIDSet(const ZqRenderTargetID& id, int level) {
    mColor[0].mID = id;
    mColor[0].mMipLevel = level;
}

void ZqRenderTargetIDSet::SetRenderTarget(const ZqRenderTargetID& id, int slot, int level) {
    if (slot < 0 || slot >= kMaxColorTargets) return;
    mColor[slot].mID = id;
    mColor[slot].mMipLevel = level;
}

ZqRenderTargetSet::ZqRenderTargetSet(ZqTexture* texture, int level) {
    if (texture == nullptr) return;
    mColor[0].mpTexture = texture;
    mColor[0].mMipLevel = level;
    GetTextureMipSize(texture, level, mWidth, mHeight);
}

void ZqRenderTargetSet::SetRenderTarget(ZqTexture* texture, int slot, int level) {
    if (slot < 0 || slot >= kMaxColorTargets) return;
    mColor[slot].mpTexture = texture;
    mColor[slot].mMipLevel = level;
    if (texture == nullptr) return;
    int width = 0, height = 0;
    GetTextureMipSize(texture, level, width, height);
    if (width > mWidth) mWidth = width;
    if (height > mHeight) mHeight = height;
}

void ZqRenderTargetSet::SetDepthTarget(ZqTexture* texture) {
    mpDepthTexture = texture;
    if (texture == nullptr) return;
    if (static_cast<int32_t>(texture->mWidth) > mWidth) mWidth = static_cast<int32_t>(texture->mWidth);
    if (static_cast<int32_t>(texture->mHeight) > mHeight) mHeight = static_cast<int32_t>(texture->mHeight);
}

bool ZqRenderTargetSet::operator==(const ZqRenderTargetSet& other) const {
    for (int i = 0; i < kMaxColorTargets; ++i) {
        if (mColor[i].mpTexture != other.mColor[i].mpTexture ||
            mColor[i].mMipLevel != other.mColor[i].mMipLevel)
            return false;
    }
    return mpDepthTexture == other.mpDepthTexture && mWidth == other.mWidth && mHeight == other.mHeight;
}
