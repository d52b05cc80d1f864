#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "containers/DCArray.h"
#include "containers/List.h"
#include "reflection/EnumWrapper.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"

void EnumPlatformType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"ePlatform_None", 0},  {"ePlatform_All", 1},     {"ePlatform_PC", 2},       {"ePlatform_Wii", 3},
        {"ePlatform_Xbox", 4},  {"ePlatform_PS3", 5},     {"ePlatform_Mac", 6},      {"ePlatform_iPhone", 7},
        {"ePlatform_Android", 8}, {"ePlatform_Vita", 9},  {"ePlatform_Linux", 10},   {"ePlatform_PS4", 11},
        {"ePlatform_XBOne", 12}, {"ePlatform_WiiU", 13},  {"ePlatform_Win10", 14},   {"ePlatform_Count", 15}};
    RegisterEnumWrapper<EnumPlatformType>(d, kValues);
}

void ZqToonGradientRegion::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqToonGradientRegion>(d, {}, META_MEMBER(ZqToonGradientRegion, mColor, 0),
                                       META_MEMBER(ZqToonGradientRegion, mSize, 0),
                                       META_MEMBER(ZqToonGradientRegion, mGradientSize, 0));
}

void RenderSwizzleParams::InternalGetMetaClassDescription(MetaClassDescription* d) {
    auto byteType = &MetaClassDescription_Typed<uint8_t>::GetMetaClassDescription;
    const auto at = [](int i) { return int32_t(offsetof(RenderSwizzleParams, mSwizzle) + size_t(i)); };
    MetaDescribe<RenderSwizzleParams>(d, {}, MetaMemberSpec{"mSwizzle[0]", at(0), 0, byteType},
                                      MetaMemberSpec{"mSwizzle[1]", at(1), 0, byteType},
                                      MetaMemberSpec{"mSwizzle[2]", at(2), 0, byteType},
                                      MetaMemberSpec{"mSwizzle[3]", at(3), 0, byteType});
}

void ZqTexture::StreamHeader::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<StreamHeader>(d, {}, META_MEMBER(StreamHeader, mRegionCount, 0),
                               META_MEMBER(StreamHeader, mAuxDataCount, 0),
                               META_MEMBER(StreamHeader, mTotalDataSize, 0));
}

void ZqTexture::RegionStreamHeader::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<RegionStreamHeader>(d, {}, META_MEMBER(RegionStreamHeader, mFaceIndex, 0),
                                     META_MEMBER(RegionStreamHeader, mMipIndex, 0),
                                     META_MEMBER(RegionStreamHeader, mMipCount, 0),
                                     META_MEMBER(RegionStreamHeader, mDataSize, 0),
                                     META_MEMBER(RegionStreamHeader, mPitch, 0));
}

void ZqTexture::AuxiliaryData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AuxiliaryData>(d, {}, META_MEMBER(AuxiliaryData, mType, 0), META_MEMBER(AuxiliaryData, mData, 0));
}

// --- Operations ---------------------------------------------------------------------------------------

MetaOpResult ZqTexture::MetaOperation_SetObjectName(void* obj, const MetaClassDescription*,
                                                    const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    static_cast<ZqTexture*>(obj)->mName = *static_cast<const String*>(userData);
    return eMetaOpResultSuccess;
}

MetaOpResult ZqTexture::MetaOperation_GetLength(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                void* userData) {
    if (userData != nullptr) *static_cast<float*>(userData) = -1.0f;
    return eMetaOpResultSuccess;
}

MetaOpResult ZqTexture::MetaOperation_AddToChoreInst(void*, const MetaClassDescription*,
                                                     const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult ZqTexture::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (result == eMetaOpResultSuccess && userData != nullptr)
        static_cast<HandleObjectInfo*>(userData)->SetHeapUsage(sizeof(ZqTexture));
    return result;
}

MetaOpResult ZqTexture::MetaOperation_LoadDependantResources(void* obj, const MetaClassDescription*,
                                                             const MetaMemberDescription*, void*) {
    if (obj != nullptr) static_cast<ZqTexture*>(obj)->LoadFullTexture();
    return eMetaOpResultSuccess;
}

MetaOpResult ZqTexture::MetaOperation_Destroy(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                              void*) {
    ZqRenderResource::Destroy(static_cast<ZqTexture*>(obj));
    return eMetaOpResultSuccess;
}

MetaOpResult ZqTexture::MetaOperation_GetEstimatedVramUsage(void* obj, const MetaClassDescription*,
                                                            const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<uint32_t*>(userData) = static_cast<ZqTexture*>(obj)->mMemoryOwner.mUsage;
    return eMetaOpResultSuccess;
}

namespace {
// Textures are not copied through the reflection system.
void NoTextureCopy(void*, void*) {}
using TextureTyped = MetaClassDescription_Typed<ZqTexture>;
const MetaTypedFunctionTable kTextureTypedOps = {&TextureTyped::New,     &TextureTyped::Delete,
                                                 &TextureTyped::Construct, &NoTextureCopy,
                                                 &TextureTyped::Destroy, nullptr};
}  // namespace

void ZqTexture::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<ZqTexture>(d, {.mClassFlags = eClassFlagVideoMemory, .mpExtension = "d3dtx", .mpTypedOps = &kTextureTypedOps},
        META_MEMBER(ZqTexture, mVersion, 0x20),
        META_MEMBER(ZqTexture, mSamplerState, 0),
        META_MEMBER(ZqTexture, mPlatform, 0),
        META_MEMBER(ZqTexture, mName, 0),
        META_MEMBER(ZqTexture, mImportName, 0),
        META_MEMBER(ZqTexture, mImportScale, 0),
        META_MEMBER(ZqTexture, mToolProps, 0x20),
        META_MEMBER(ZqTexture, mNumMipLevels, 0),
        META_MEMBER(ZqTexture, mWidth, 0),
        META_MEMBER(ZqTexture, mHeight, 0),
        META_MEMBER(ZqTexture, mSurfaceFormat, eMemberFlagEnum),
        META_MEMBER(ZqTexture, mTextureLayout, eMemberFlagEnum),
        MetaValue{"eTextureLayout_2D", 0}, MetaValue{"eTextureLayout_Cube", 1},
        MetaValue{"eTextureLayout_Unknown", -1},
        META_MEMBER(ZqTexture, mSurfaceGamma, eMemberFlagEnum),
        MetaValue{"eSurfaceGamma_Unknown", -1}, MetaValue{"eSurfaceGamma_Linear", 0},
        MetaValue{"eSurfaceGamma_sRGB", 1},
        META_MEMBER(ZqTexture, mResourceUsage, eMemberFlagEnum),
        MetaValue{"eResourceUsage_Static", 0}, MetaValue{"eResourceUsage_Dynamic", 1},
        MetaValue{"eResourceUsage_System", 2},
        META_MEMBER(ZqTexture, mType, eMemberFlagEnum),
        MetaValue{"eTxUnknown", 0}, MetaValue{"eTxLightmap_V0", 1}, MetaValue{"eTxBumpmap", 2},
        MetaValue{"eTxNormalMap", 3}, MetaValue{"eTxSubsurfaceScatteringMap_V0", 6},
        MetaValue{"eTxSubsurfaceScatteringMap", 7}, MetaValue{"eTxDetailMap", 8},
        MetaValue{"eTxStaticShadowMap", 9}, MetaValue{"eTxLightmapHDR", 10}, MetaValue{"eTxSDFDetailMap", 11},
        MetaValue{"eTxEnvMap", 12}, MetaValue{"eTxSpecularColor", 13}, MetaValue{"eTxToonLookup", 14},
        MetaValue{"eTxStandard", 15}, MetaValue{"eTxOutlineDiscontinuity", 16},
        MetaValue{"eTxLightmapHDRScaled", 17}, MetaValue{"eTxEmissiveMap", 18},
        MetaValue{"eTxParticleProperties", 19}, MetaValue{"eTxNormalGlossMap", 22}, MetaValue{"eTxLookup", 23},
        MetaValue{"eTxAmbientOcclusion", 24}, MetaValue{"eTxPrefilteredEnvCubeMap", 25},
        MetaValue{"eTxBrushLookupMap", 26}, MetaValue{"eTxVector2Map", 27}, MetaValue{"eTxNormalDxDyMap", 28},
        META_MEMBER(ZqTexture, mSwizzle, 0),
        META_MEMBER(ZqTexture, mSpecularGlossExponent, 0),
        META_MEMBER(ZqTexture, mHDRLightmapScale, 0),
        META_MEMBER(ZqTexture, mToonGradientCutoff, 0),
        META_MEMBER(ZqTexture, mAlphaMode, eMemberFlagEnum),
        MetaValue{"eTxAlphaUnkown", -1}, MetaValue{"eTxNoAlpha", 0}, MetaValue{"eTxAlphaTest", 1},
        MetaValue{"eTxAlphaBlend", 2},
        META_MEMBER(ZqTexture, mColorMode, eMemberFlagEnum),
        MetaValue{"eTxColorUnknown", -1}, MetaValue{"eTxColorFull", 0}, MetaValue{"eTxColorBlack", 1},
        MetaValue{"eTxColorGrayscale", 2}, MetaValue{"eTxColorGrayscaleAlpha", 3},
        META_MEMBER(ZqTexture, mUVOffset, 0),
        META_MEMBER(ZqTexture, mUVScale, 0),
        META_MEMBER(ZqTexture, mNumMipLevelsAllocated, eMemberFlagNotSerialized),
        META_MEMBER(ZqTexture, mNumSurfacesRequested, eMemberFlagNotSerialized),
        META_MEMBER(ZqTexture, mNumSurfacesRequired, eMemberFlagNotSerialized),
        META_MEMBER(ZqTexture, mNumSurfacesLoaded, eMemberFlagNotSerialized),
        META_MEMBER(ZqTexture, mToonRegions, 0x20),
        MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName},
        MetaOp{eMetaOpGetLength, &MetaOperation_GetLength},
        MetaOp{eMetaOpAddToChoreInst, &MetaOperation_AddToChoreInst},
        MetaOp{eMetaOpAddToCache, &MetaOperation_AddToCache},
        MetaOp{eMetaOpLoadDependentResources, &MetaOperation_LoadDependantResources},
        MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &MetaOperation_SerializeMain},
        MetaOp{eMetaOpDestroy, &MetaOperation_Destroy},
        MetaOp{eMetaOpGetEstimatedVramUsage, &MetaOperation_GetEstimatedVramUsage});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(ZqTexture)

// The value tracks and containers of texture handles and toon regions that the start-up lists name.
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<Handle<ZqTexture>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<Handle<ZqTexture>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<Handle<ZqTexture>>)
VH_DEFINE_STARTUP_REGISTRATION(DCArray<Handle<ZqTexture>>)
VH_DEFINE_STARTUP_REGISTRATION(List<Handle<ZqTexture>>)
VH_DEFINE_STARTUP_REGISTRATION(DCArray<ZqToonGradientRegion>)
VH_DEFINE_STARTUP_REGISTRATION(List<ZqToonGradientRegion>)
