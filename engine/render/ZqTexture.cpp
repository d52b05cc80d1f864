#include "render/ZqTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/threads/Thread.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "render/RenderThread.h"
#include "render/TextureUtility.h"
#include "scene/AgentModules.h"

namespace {

struct TextureTypeRow {
    const char* mpName;
    int mGamma;  // 1 sRGB, 0 linear
    GFXPlatformAllocationType mAllocation;
};

constexpr GFXPlatformAllocationType kMisc = eGFXPlatformAllocation_MiscTexture;
constexpr GFXPlatformAllocationType kNormal = eGFXPlatformAllocation_NormalmapTexture;
constexpr GFXPlatformAllocationType kLight = eGFXPlatformAllocation_LightmapTexture;
constexpr GFXPlatformAllocationType kDetail = eGFXPlatformAllocation_DetailTexture;

constexpr TextureTypeRow kTextureTypes[ZqTexture::eTxTypeCount] = {
    {"Unknown", 0, kMisc},
    {"LightMapV0", 0, kLight},
    {"BumpMap", 0, kNormal},
    {"NormalMap", 0, kNormal},
    {"UNUSED0", 0, kMisc},
    {"UNUSED1", 0, kMisc},
    {"SubsurfaceScatteringMapV0", 0, kMisc},
    {"SubsurfaceScatteringMap", 0, kMisc},
    {"DetailMap", 1, kDetail},
    {"StaticShadowMap", 0, kLight},
    {"LightmapHDR", 0, kLight},
    {"SharpDetailMap", 0, kDetail},
    {"EnvMap", 1, kMisc},
    {"SpecularColorMap", 1, kMisc},
    {"ToonLookupMap", 1, kMisc},
    {"DiffuseColorMap", 1, eGFXPlatformAllocation_DiffuseTexture},
    {"OutlineMap", 0, kMisc},
    {"LightmapHDRScaled", 0, kLight},
    {"EmissiveMap", 1, kMisc},
    {"ParticleProperties", 0, eGFXPlatformAllocation_ParticleTexture},
    {"BrushNormalMap", 0, kNormal},
    {"UNUSED2", 0, kMisc},
    {"NormalGlossMap", 0, kNormal},
    {"LookupMap", 0, kMisc},
    {"AmbientOcclusionMap", 0, eGFXPlatformAllocation_AOTexture},
    {"PrefilteredEnvCubeMap", 1, kMisc},
    {"BrushLookupMap", 0, kMisc},
    {"Vector2Map", 0, kMisc},
    {"NormalDxDyMap", 0, kMisc},
};

bool OnRenderThread() { return Thread::GetCurrentThreadType() == ZqRenderResource::kThreadType_Render; }

uint32_t ChannelByte(float c) {
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return uint32_t(c * 255.0f);
}

uint32_t Texel(const Color& c) {
    return ChannelByte(c.a) << 24 | ChannelByte(c.r) << 16 | ChannelByte(c.g) << 8 | ChannelByte(c.b);
}

}  // namespace

ZqTexture::ZqTexture() = default;

ZqTexture::ZqTexture(const ZqTexture& source) : ZqTexture() {
    CopyFrom(const_cast<ZqTexture*>(&source), -1, ~0u);
}

ZqTexture& ZqTexture::operator=(const ZqTexture& source) {
    if (this != &source) CopyFrom(const_cast<ZqTexture*>(&source), -1, ~0u);
    return *this;
}

ZqTexture::~ZqTexture() {
    Free();
    SetDataStream(nullptr);
}

MetaClassDescription* ZqTexture::TypeDescription() {
    return MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
}

// --- Type table --------------------------------------------------------------------------------------

const char* ZqTexture::GetTextureTypeName(int32_t type) {
    if (type < 0 || type >= eTxTypeCount) return "InvalidMap";
    return kTextureTypes[type].mpName;
}

int ZqTexture::GetDefaultGammaForType(int32_t type) {
    if (type < 0 || type >= eTxTypeCount) return 0;
    return kTextureTypes[type].mGamma;
}

GFXPlatformAllocationType ZqTexture::GetAllocationTypeForType(int32_t type) {
    if (type < 0 || type >= eTxTypeCount) return kMisc;
    return kTextureTypes[type].mAllocation;
}

// --- Creation ----------------------------------------------------------------------------------------

bool ZqTexture::CreateTexture(const CreateParams& params) {
    if (params.mWidth == 0 || params.mHeight == 0) return false;
    const int needed = TextureUtility::GetNumMipLevelsNeeded(ZqSurfaceFormat(params.mSurfaceFormat),
                                                             params.mWidth, params.mHeight);
    CreateParams adjusted = params;
    if (params.mNumMipLevels == 0 || params.mNumMipLevels > needed) adjusted.mNumMipLevels = uint16_t(needed);
    InternalFree();
    SetGFXAllocationType(params.mResourceUsage == 3 ? eGFXPlatformAllocation_RenderTarget : kMisc);
    if (!InternalCreateTexture(adjusted)) return false;
    mNumMipLevelsAllocated = mNumMipLevels;
    mNumSurfacesLoaded = mNumSurfacesRequested = mNumSurfacesRequired = mNumMipLevels * uint32_t(GetNumFaces());
    if (mResourceUsage == 2) SetFlags(kFlag_NoGPUWait);
    return true;
}

bool ZqTexture::CreateRenderTarget(uint32_t width, uint32_t height, ZqSurfaceFormat format, bool flag) {
    CreateParams params;
    params.mTextureLayout = eTextureLayout_2D;
    params.mSurfaceFormat = format;
    params.mSurfaceGamma = 0;
    params.mResourceUsage = 3;
    params.mCreateTag = 1;
    params.mWidth = uint16_t(width);
    params.mHeight = uint16_t(height);
    params.mNumMipLevels = 1;
    params.mCreateFlag = flag ? 1 : 0;
    return CreateTexture(params);
}

namespace {
ZqTextureBase::CreateParams ArgbParams(uint16_t width) {
    ZqTextureBase::CreateParams params;
    params.mTextureLayout = eTextureLayout_2D;
    params.mSurfaceFormat = eSurface_ARGB8;
    params.mSurfaceGamma = 0;
    params.mResourceUsage = 0;
    params.mWidth = width;
    params.mHeight = 1;
    params.mNumMipLevels = 1;
    return params;
}
}  // namespace

bool ZqTexture::CreateSolidTexture(const Color& color) {
    if (!CreateTexture(ArgbParams(1))) return false;
    LockContext context;
    LockParams params;
    params.mbWriteAccess = true;
    void* texels = Lock(context, params);
    if (texels == nullptr) return false;
    const uint32_t texel = Texel(color);
    std::memcpy(texels, &texel, sizeof texel);
    Unlock(context);
    mAlphaMode = eTxNoAlpha;
    mColorMode = eTxColorFull;
    return true;
}

bool ZqTexture::CreateHorizontalGradientTexture(const Color& from, const Color& to, int steps) {
    if (steps < 1) return false;
    constexpr int kWidth = 64;
    if (!CreateTexture(ArgbParams(kWidth))) return false;
    LockContext context;
    LockParams params;
    params.mbWriteAccess = true;
    auto* texels = static_cast<uint32_t*>(Lock(context, params));
    if (texels == nullptr) return false;
    const float divisor = steps > 1 ? float(steps - 1) : 1.0f;
    const Color change((to.r - from.r) / divisor, (to.g - from.g) / divisor, (to.b - from.b) / divisor,
                       (to.a - from.a) / divisor);
    const int run = (kWidth + steps - 1) / steps;
    for (int i = 0; i < kWidth; ++i) {
        const float k = float(i / run);
        texels[i] = Texel(Color(from.r + k * change.r, from.g + k * change.g, from.b + k * change.b,
                                from.a + k * change.a));
    }
    Unlock(context);
    mType = eTxToonLookup;
    mAlphaMode = eTxNoAlpha;
    mColorMode = eTxColorFull;
    mToonGradientCutoff = 1.0f / float(steps) + 1.0f / 256.0f;
    return true;
}

// --- Copies ------------------------------------------------------------------------------------------

bool ZqTexture::CopyFrom(ZqTexture* source, int32_t format, uint32_t mipLimit) {
    if (source == nullptr) return false;
    const int32_t fmt = format == -1 ? source->mSurfaceFormat : format;
    CreateParams params;
    params.mTextureLayout = source->mTextureLayout;
    params.mSurfaceFormat = fmt;
    params.mSurfaceGamma = source->mSurfaceGamma;
    params.mResourceUsage = source->mResourceUsage;
    params.mCreateTag = 0;
    params.mWidth = uint16_t(std::min<uint32_t>(source->mWidth, 0xFFFF));
    params.mHeight = uint16_t(std::min<uint32_t>(source->mHeight, 0xFFFF));
    params.mNumMipLevels = uint16_t(std::min<uint32_t>(std::min(mipLimit, source->mNumMipLevels), 0xFFFF));
    if (source == this) return false;
    if (!CreateTexture(params)) return false;

    int32_t sourceFormat = fmt;
    if (fmt == eSurface_A8 && source->mSurfaceFormat == eSurface_L8) sourceFormat = eSurface_L8;
    if (fmt == eSurface_L8 && source->mSurfaceFormat == eSurface_A8) sourceFormat = eSurface_A8;
    for (int face = 0; face < GetNumFaces(); ++face) {
        for (uint32_t mip = 0; mip < mNumMipLevels; ++mip) {
            LockParams read;
            read.mSurfaceFormat = sourceFormat;
            read.mMipIndex = int32_t(mip);
            read.mFaceIndex = face;
            read.mbReadAccess = true;
            LockContext from;
            const auto* src = static_cast<const uint8_t*>(source->Lock(from, read));
            if (src == nullptr) continue;
            LockParams write;
            write.mMipIndex = int32_t(mip);
            write.mFaceIndex = face;
            write.mbWriteAccess = true;
            LockContext to;
            auto* dst = static_cast<uint8_t*>(Lock(to, write));
            if (dst != nullptr) {
                const uint64_t rowBytes = std::min(to.GetRowBytes(), from.GetRowBytes());
                const int rows = std::min(to.mBlockRows, from.mBlockRows);
                for (int row = 0; row < rows; ++row)
                    std::memcpy(dst + size_t(row) * size_t(to.mPitch), src + size_t(row) * size_t(from.mPitch),
                                size_t(rowBytes));
                Unlock(to);
            }
            source->Unlock(from);
        }
    }
    mName = source->mName;
    mType = source->mType;
    mSwizzle = source->mSwizzle;
    mSpecularGlossExponent = source->mSpecularGlossExponent;
    mHDRLightmapScale = source->mHDRLightmapScale;
    mAlphaMode = source->mAlphaMode;
    mColorMode = source->mColorMode;
    mSamplerState = source->mSamplerState;
    return true;
}

void ZqTexture::CopyFromAndDiscard(ZqTexture& other) {
    if (&other == this) return;
    InternalCopyFromAndDiscard(other);
    mResourceUsage = other.mResourceUsage;
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mNumMipLevels = other.mNumMipLevels;
    mTextureLayout = other.mTextureLayout;
    mSurfaceFormat = other.mSurfaceFormat;
    mSurfaceGamma = other.mSurfaceGamma;
    mNumMipLevelsAllocated = other.mNumMipLevelsAllocated;
    mNumSurfacesLoaded = other.mNumSurfacesLoaded;
    mNumSurfacesRequested = other.mNumSurfacesRequested;
    mNumSurfacesRequired = other.mNumSurfacesRequired;
    SetDataStream(nullptr);
    mStreamOffset = 0;
    other.Free();
}

bool ZqTexture::ConvertToFormat(int32_t format) {
    if (format == mSurfaceFormat) return true;
    ZqTexture temporary;
    temporary.CopyFrom(this, format, ~0u);
    CopyFromAndDiscard(temporary);
    return true;
}

// --- Locking -----------------------------------------------------------------------------------------

void* ZqTexture::Lock(LockContext& context, const LockParams& params) {
    if (params.mMipIndex != 256) {
        if (params.mbReadAccess && IsStreaming() && mNumSurfacesLoaded != _GetNumSurfacesToLoad()) {
            if (OnRenderThread()) {
                const uint32_t full = uint32_t(GetNumFaces()) * mNumMipLevels;
                if (mNumSurfacesLoaded != full) _SetRequiredSurfaces(full, full);
                WaitForAsyncRead();
            } else {
                LoadFullTexture();
            }
        } else if (OnRenderThread()) {
            WaitForAsyncRead();
        }
        if (params.mMipIndex < 0 || int64_t(mNumMipLevelsAllocated) < int64_t(mNumMipLevels) - params.mMipIndex) {
            context.Reset();
            return nullptr;
        }
    }
    LockParams own = params;
    if (own.mSurfaceFormat == -1) own.mSurfaceFormat = mSurfaceFormat;
    if (mbLocked) return nullptr;
    if (!InternalLock(context, own)) return nullptr;
    context.mSurfaceFormat = own.mSurfaceFormat;
    context.mbContextFlag = params.mbContextFlag;
    mbLocked = true;
    return context.mpData;
}

void ZqTexture::Unlock(LockContext& context) {
    if (!mbLocked) return;
    InternalUnlock(context);
    context.Reset();
    mbLocked = false;
}

// --- Life cycle --------------------------------------------------------------------------------------

void ZqTexture::CallDestroyCallbacks() {
    if (mDestroyCallbacks.GetNumCallbacks() == 0) return;
    mDestroyCallbacks.Call(this, TypeDescription());
    mDestroyCallbacks.Clear();
}

void ZqTexture::Free() {
    // Off the render thread every frame in flight finishes first: none may draw the texture any more.
    if (!OnRenderThread()) {
        RenderThread::FinishFrame();
        CallDestroyCallbacks();
    }
    mbCancellingRead = true;
    WaitForAsyncRead();
    mbCancellingRead = false;
    InternalFree();
    mAuxData.clear();
    mSurfaceFormat = eSurface_Unknown;
    mWidth = mHeight = mNumMipLevels = 0;
    mType = eTxUnknown;
    mSwizzle = RenderSwizzleParams();
}

void ZqTexture::OnDestroyFromMainThread() {
    CallDestroyCallbacks();
    if (mResourceUsage == 2) SetFlags(kFlag_NoGPUWait);
}

bool ZqTexture::IsValid() {
    LoadFullTexture();
    return IsValidImmediate();
}

namespace {

// The cursor's module file holds an empty texture handle (scene/Cursor.cpp).
[[maybe_unused]] const bool TxCursorTextureTypeFilled =
    (AgentModules::spTextureHandleType = &MetaClassDescription_Typed<Handle<ZqTexture>>::GetMetaClassDescription,
     true);

}  // namespace
