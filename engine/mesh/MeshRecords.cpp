#include "mesh/MeshRecords.h"

#include <utility>

#include "animation/AnimationMixerBase.h"
#include "reflection/MetaDescribe.h"
#include "render/ZqEffectParameterBuffer.h"

// ---- TriangleSetInstance

TriangleSetInstance::TriangleSetInstance(const TriangleSetInstance& other)
    : mEffectFeatures(other.mEffectFeatures),
      mParameterGroup(other.mParameterGroup),
      mRenderState(other.mRenderState),
      mLightGroupInstanceIndex(other.mLightGroupInstanceIndex),
      mDirtyFlags(other.mDirtyFlags) {
    for (int i = 0; i < kEffectCount; ++i) mEffects[i] = other.mEffects[i];
}

TriangleSetInstance& TriangleSetInstance::operator=(const TriangleSetInstance& other) {
    if (this == &other) return *this;
    // The target's cache entry is left to its own shutdown; the copy takes none of the source's.
    mEffectFeatures = other.mEffectFeatures;
    mParameterGroup = other.mParameterGroup;
    mRenderState = other.mRenderState;
    for (int i = 0; i < kEffectCount; ++i) mEffects[i] = other.mEffects[i];
    mLightGroupInstanceIndex = other.mLightGroupInstanceIndex;
    mDirtyFlags = other.mDirtyFlags;
    return *this;
}

void TriangleSetInstance::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<TriangleSetInstance>(d, {});
}

// ---- MeshLODInstance

namespace {
// A set's parameter-cache reference is counted once: a move hands it from the source's set to ours.
void TakeCacheReferences(DCArray<TriangleSetInstance>& to, DCArray<TriangleSetInstance>& from) {
    for (int i = 0; i < to.GetSize() && i < from.GetSize(); ++i)
        to[i].mParameterCacheRef = std::exchange(from[i].mParameterCacheRef, kEffectParameterCacheRefNone);
}
}  // namespace

MeshLODInstance::MeshLODInstance(const MeshLODInstance& other)
    : mBoundingSphere(other.mBoundingSphere),
      mBoundingBox(other.mBoundingBox),
      mTriangleSets(other.mTriangleSets),
      mParameterStorage(other.mParameterStorage),
      mVertexStateIndex(other.mVertexStateIndex) {
    RebaseGroups(other.mParameterStorage.mpData);
}

MeshLODInstance::MeshLODInstance(MeshLODInstance&& other) noexcept
    : mBoundingSphere(other.mBoundingSphere),
      mBoundingBox(other.mBoundingBox),
      mTriangleSets(other.mTriangleSets),
      mVertexStateIndex(other.mVertexStateIndex) {
    // The block itself changes hands, so the copied groups already point into ours; the source keeps none.
    mParameterStorage.Swap(other.mParameterStorage);
    TakeCacheReferences(mTriangleSets, other.mTriangleSets);
    other.mTriangleSets.Clear(0);
}

MeshLODInstance& MeshLODInstance::operator=(const MeshLODInstance& other) {
    if (this == &other) return *this;
    mBoundingSphere = other.mBoundingSphere;
    mBoundingBox = other.mBoundingBox;
    mTriangleSets = other.mTriangleSets;
    mParameterStorage = other.mParameterStorage;
    mVertexStateIndex = other.mVertexStateIndex;
    RebaseGroups(other.mParameterStorage.mpData);
    return *this;
}

MeshLODInstance& MeshLODInstance::operator=(MeshLODInstance&& other) noexcept {
    if (this == &other) return *this;
    mBoundingSphere = other.mBoundingSphere;
    mBoundingBox = other.mBoundingBox;
    // The sets replaced here let their cache entries go; the source's come along with its sets.
    if (ZqEffectParameterCache* cache = ZqEffectParameterCache::Get())
        for (int i = 0; i < mTriangleSets.GetSize(); ++i) cache->ReleaseBatchReference(mTriangleSets[i].mParameterCacheRef);
    mTriangleSets = other.mTriangleSets;
    mVertexStateIndex = other.mVertexStateIndex;
    mParameterStorage.Swap(other.mParameterStorage);
    TakeCacheReferences(mTriangleSets, other.mTriangleSets);
    other.mTriangleSets.Clear(0);
    other.mParameterStorage.Clear();
    return *this;
}

void MeshLODInstance::RebaseGroups(const uint8_t* from) {
    const int32_t size = mParameterStorage.mDataSize;
    for (int i = 0; i < mTriangleSets.GetSize(); ++i) {
        ZqEffectParameterGroup& group = mTriangleSets[i].mParameterGroup;
        if (size > 0 && mParameterStorage.mpData != nullptr) {
            group.Rebase(from, uint32_t(size), mParameterStorage.mpData);
        } else if (from != nullptr && group.GetEntries() != nullptr) {
            // No block was had for the copy: it must not keep the source's.
            group = ZqEffectParameterGroup();
        }
    }
}

void MeshLODInstance::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<MeshLODInstance>(d, {});
}

// ---- MeshVertexStateInstance, BonePaletteInstance

void MeshVertexStateInstance::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<MeshVertexStateInstance>(d, {});
}

void BonePaletteInstance::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<BonePaletteInstance>(d, {});
}

// ---- VertexAnimationInstance

VertexAnimationInstance& VertexAnimationInstance::operator=(const VertexAnimationInstance& other) {
    if (this != &other) DeleteMixers();
    return *this;
}

VertexAnimationInstance::VertexAnimationInstance(VertexAnimationInstance&& other) noexcept
    : mpMixer(std::exchange(other.mpMixer, nullptr)), mpSecondMixer(std::exchange(other.mpSecondMixer, nullptr)) {}

VertexAnimationInstance& VertexAnimationInstance::operator=(VertexAnimationInstance&& other) noexcept {
    if (this == &other) return *this;
    DeleteMixers();
    mpMixer = std::exchange(other.mpMixer, nullptr);
    mpSecondMixer = std::exchange(other.mpSecondMixer, nullptr);
    return *this;
}

void VertexAnimationInstance::DeleteMixers() {
    delete std::exchange(mpMixer, nullptr);
    delete std::exchange(mpSecondMixer, nullptr);
}

void VertexAnimationInstance::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<VertexAnimationInstance>(d, {});
}

// ---- MeshInstance

void MeshInstance::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<MeshInstance>(d, {}, META_MEMBER(MeshInstance, mhD3DMesh, 0),
                               META_MEMBER(MeshInstance, mhSceneProperties, 0),
                               META_MEMBER(MeshInstance, mBoundingSphere, 0),
                               META_MEMBER(MeshInstance, mBoundingBox, 0), META_MEMBER(MeshInstance, mLODs, 0),
                               META_MEMBER(MeshInstance, mVertexAnimationInstances, 0),
                               META_MEMBER(MeshInstance, mbDeformable, 0), META_MEMBER(MeshInstance, mbVisible, 0));
}

// ---- TextureInstance

TextureInstance::TextureInstance(const TextureInstance& other)
    : mpOwner(other.mpOwner),
      mBoundingBox(other.mBoundingBox),
      mBoundingSphere(other.mBoundingSphere),
      mTextureType(other.mTextureType),
      mhTexture(other.mhTexture),
      mMaxObjAreaPerUVArea(other.mMaxObjAreaPerUVArea) {}

TextureInstance& TextureInstance::operator=(const TextureInstance& other) {
    if (this == &other) return *this;
    // Like a copy, the target holds no cached texture afterwards; its old one forgets the record's callback.
    DropCachedTexture();
    mpOwner = other.mpOwner;
    mBoundingBox = other.mBoundingBox;
    mBoundingSphere = other.mBoundingSphere;
    mTextureType = other.mTextureType;
    mhTexture = other.mhTexture;
    mMaxObjAreaPerUVArea = other.mMaxObjAreaPerUVArea;
    return *this;
}

void TextureInstance::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<TextureInstance>(d, {});
}
