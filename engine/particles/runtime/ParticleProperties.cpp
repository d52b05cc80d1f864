#include "particles/runtime/ParticleProperties.h"

#include <atomic>
#include <cinttypes>

#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/address/ResourceAddress.h"

constinit const Symbol ParticleProperties::kPropKeyPosition("Particle - Position");
constinit const Symbol ParticleProperties::kPropKeyColor("Particle - Color");
constinit const Symbol ParticleProperties::kPropKeyAlpha("Particle - Alpha");
constinit const Symbol ParticleProperties::kPropKeyScale("Particle - Scale");
constinit const Symbol ParticleProperties::kPropKeyScaleX("Particle - ScaleX");
constinit const Symbol ParticleProperties::kPropKeyScaleY("Particle - ScaleY");
constinit const Symbol ParticleProperties::kPropKeyShearX("Particle - ShearX");
constinit const Symbol ParticleProperties::kPropKeyShearY("Particle - ShearY");
constinit const Symbol ParticleProperties::kPropKeyRotation("Particle - Rotation");
constinit const Symbol ParticleProperties::kPropKeyRotation3D("Particle - Rotation 3D");

namespace {

std::atomic<uint64_t> sPpNextCacheNumber{1};

}  // namespace

ParticleProperties::ParticleProperties()
    : mCacheNumber(sPpNextCacheNumber.fetch_add(1, std::memory_order_relaxed)) {}

ParticleProperties::~ParticleProperties() { Clear(); }

int ParticleProperties::GetIndexForAnimation(const Symbol& name) const {
    for (int i = 0; i < mAnimations.GetSize(); ++i)
        if (mAnimations[i].mName == name) return i;
    return -1;
}

String ParticleProperties::GenerateChoreName(const Symbol& animationName) const {
    // Neither number holds a dot, so the extension is always added.
    return String::Format("%" PRIu64 ":%" PRIu64 ".chore", mCacheNumber, animationName.mCrc64);
}

Handle<Chore> ParticleProperties::_AddChoreToCache(Chore* chore, const Symbol& animationName) {
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (chore == nullptr || cache == nullptr) return Handle<Chore>();
    chore->mName = GenerateChoreName(animationName);
    const ResourceAddress address(Symbol(chore->mName.c_str()), ResourceAddress::kCache);
    // A name that is cached already belongs to another chore: registering would replace that one's object.
    if (cache->ExistObject(address)) return Handle<Chore>();
    Handle<Chore> handle(cache->AddCachedObject(address, chore, MetaClassDescription_Typed<Chore>::GetMetaClassDescription()));
    if (handle.IsNotFound() || handle.IsEmpty()) return Handle<Chore>();
    handle.GetHandleObjectInfo()->LockAsNotUnloadable(true);
    return handle;
}

void ParticleProperties::Clear() {
    for (int i = 0; i < mAnimations.GetSize(); ++i) {
        Animation& animation = mAnimations[i];
        delete animation.mpSamples;
        animation.mpSamples = nullptr;
        if (HandleObjectInfo* info = animation.mhChore.GetHandleObjectInfo(); info != nullptr && !animation.mhChore.IsNotFound()) {
            info->LockAsNotUnloadable(false);
            // The chore's handle to itself would keep the record counted past the cache's own reference.
            if (auto* chore = static_cast<Chore*>(info->mpObject.load(std::memory_order_acquire)))
                chore->SetHandle(Handle<Chore>());
            if (HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton)
                cache->FlushObject(animation.mhChore);
        }
        animation.mhChore = Handle<Chore>();
    }
    for (ZqTexture*& slot : mpTextures) {
        ZqTexture* texture = slot;
        slot = nullptr;
        ZqRenderResource::Destroy(texture);
    }
    mTextureFlags.mFlags = 0;
    mAnimations.SetSize(0);
}
