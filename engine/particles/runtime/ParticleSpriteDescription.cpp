#include "animation/AnimationMixer.h"
#include "core/MetaInitialize.h"
#include "particles/runtime/ParticleSprite.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"
#include "stream/MetaStream.h"

void SArray<Handle<ZqTexture>, 1>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static SArrayOps::Registration records;
    const MetaOperation serialize = [](void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                       void* userData) -> MetaOpResult {
        return SArrayOps::SerializeAsync(static_cast<SArray*>(obj)->mData, sizeof(Handle<ZqTexture>), 1,
                                         MetaClassDescription_Typed<Handle<ZqTexture>>::GetMetaClassDescription(),
                                         userData);
    };
    const MetaOperation main = [](void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                  void* userData) -> MetaOpResult {
        return SArrayOps::SerializeMain(static_cast<SArray*>(obj)->mData, sizeof(Handle<ZqTexture>), 1,
                                        MetaClassDescription_Typed<Handle<ZqTexture>>::GetMetaClassDescription(),
                                        userData);
    };
    SArrayOps::RegisterSArrayDescription(d, records, serialize, main);
}

void ParticleSprite::Animation::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Animation>(d, {}, META_MEMBER(Animation, mName, 0), META_MEMBER(Animation, mStartFrame, 0),
                            META_MEMBER(Animation, mFrameCount, 0));
}

MetaOpResult ParticleSprite::MetaOperation_SetObjectName(void* obj, const MetaClassDescription*,
                                                         const MetaMemberDescription*, void* userData) {
    auto* sprite = static_cast<ParticleSprite*>(obj);
    const auto* name = static_cast<const String*>(userData);
    if (sprite == nullptr || name == nullptr) return eMetaOpResultFailure;
    sprite->mName = *name;
    return eMetaOpResultSuccess;
}

MetaOpResult ParticleSprite::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                          const MetaMemberDescription* member, void* userData) {
    return Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
}

void ParticleSprite::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ParticleSprite>(d, {.mpExtension = "sprite"}, META_MEMBER(ParticleSprite, mName, 0),
                                 META_MEMBER(ParticleSprite, mhTexture, 0), META_MEMBER(ParticleSprite, mTextureX, 0),
                                 META_MEMBER(ParticleSprite, mTextureY, 0),
                                 META_MEMBER(ParticleSprite, mSpriteSize, 0),
                                 META_MEMBER(ParticleSprite, mBlendMode, 0),
                                 META_MEMBER(ParticleSprite, mAnimations, 0),
                                 MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName},
                                 MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync});
}

VH_DEFINE_HANDLE_REGISTRATION(ParticleSprite)

// The start-up list stands below this folder: it installs the handle's animation mixer through this.
VH_DEFINE_HANDLE_ANIM_MIXER(ParticleSprite)
