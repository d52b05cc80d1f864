#include "particles/runtime/ParticleManager.h"

#include "particles/runtime/ParticleAffector.h"
#include "scene/Scene.h"

ParticleManager::ParticleManager(Scene* scene) : mpScene(scene) {}

ParticleManager::~ParticleManager() {
    // Each module leaves its list while it shuts down: the next one is read first.
    for (ParticleEmitter* e = mEmitters.GetHead(); e != nullptr;) {
        ParticleEmitter* next = LinkedList<ParticleEmitter, 0>::Next(e);
        e->Shutdown();
        e = next;
    }
    for (ParticleAffector* a = mAffectors.GetHead(); a != nullptr;) {
        ParticleAffector* next = LinkedList<ParticleAffector, 0>::Next(a);
        a->Shutdown();
        a = next;
    }
    for (VfxGroup* v = mVfxGroups.GetHead(); v != nullptr;) {
        VfxGroup* next = LinkedList<VfxGroup, 0>::Next(v);
        v->Shutdown();
        v = next;
    }
    while (ParticleBucket* bucket = mBuckets.GetHead()) {
        mBuckets.Remove(bucket);
        delete bucket;
    }
    while (ParticleGroup* group = mGroups.GetHead()) {
        mGroups.Remove(group);
        delete group;
    }
    mpScene = nullptr;
}

bool ParticleManager::_ParamsMatch(const ParticleBucketParams& b, const ParticleBucketParams& p) {
    // The cheap integer tests first, the handles last.
    if (b.mRenderLayer != p.mRenderLayer || b.mBlendMode != p.mBlendMode || b.mQuality != p.mQuality ||
        b.mSortMode != p.mSortMode || b.mGeometryType != p.mGeometryType)
        return false;
    if ((b.mPivot - p.mPivot).LengthSquared() >= 0.000001f) return false;
    if (b.mAlphaRef < p.mAlphaRef || b.mAlphaRef > p.mAlphaRef) return false;
    if (b.mbFaceDirection != p.mbFaceDirection || b.mbSmoothAnimation != p.mbSmoothAnimation ||
        b.mbLowResolution != p.mbLowResolution || b.mbSoftDepthTest != p.mbSoftDepthTest)
        return false;
    if (b.mpLocalState.get() != p.mpLocalState.get() || b.mpConstraintOwner != p.mpConstraintOwner) return false;
    if (!b.mhParticleSprite.EqualTo(p.mhParticleSprite) || !b.mhParticleProperties.EqualTo(p.mhParticleProperties))
        return false;
    if (b.mLightGroup != p.mLightGroup || b.mParticleGroup != p.mParticleGroup) return false;
    return b.mbForceLinearDepthWrite == p.mbForceLinearDepthWrite && b.mbRenderDepthTest == p.mbRenderDepthTest;
}

ParticleBucket* ParticleManager::GetBucketForParams(const ParticleBucketParams& params) {
    for (ParticleBucket* b = mBuckets.GetHead(); b != nullptr; b = LinkedList<ParticleBucket, 0>::Next(b))
        if (_ParamsMatch(b->mParams, params)) return b;
    ParticleBucket* bucket = spMakeBucket != nullptr ? spMakeBucket(params, this) : nullptr;
    if (bucket == nullptr) {
        bucket = new ParticleBucket(mpScene);
        bucket->mParams = params;
        if (params.mParticleGroup.mCrc64 != 0) bucket->mpGroup = GetOrCreateGroup(params.mParticleGroup, true);
    }
    mBuckets.PushBack(bucket);
    return bucket;
}

ParticleGroup* ParticleManager::GetOrCreateGroup(const Symbol& name, bool create) {
    for (ParticleGroup* g = mGroups.GetHead(); g != nullptr; g = LinkedList<ParticleGroup, 0>::Next(g))
        if (g->GetName() == name) return g;
    if (!create) return nullptr;
    auto* group = new ParticleGroup(this, name);
    mGroups.PushFront(group);
    return group;
}

void ParticleManager::RemoveGroup(const Symbol& name) {
    ParticleGroup* group = GetOrCreateGroup(name, false);
    if (group == nullptr) return;
    mGroups.Remove(group);
    delete group;
}

void ParticleManager::AddAffector(ParticleAffector* affector) { mAffectors.PushBack(affector); }

void ParticleManager::RemoveAffector(ParticleAffector* affector) { _Unlink(mAffectors, affector); }

void ParticleManager::Update(RenderJobManager*, float frameTime) {
    // States whose last particle died in a bucket job of the previous frame.
    ParticleEmitterState::FreeReleasedInJobs();
    for (ParticleAffector* a = mAffectors.GetHead(); a != nullptr; a = LinkedList<ParticleAffector, 0>::Next(a))
        a->Update();
    for (ParticleGroup* g = mGroups.GetHead(); g != nullptr; g = LinkedList<ParticleGroup, 0>::Next(g)) g->Update();
    for (ParticleEmitter* e = mEmitters.GetHead(); e != nullptr; e = LinkedList<ParticleEmitter, 0>::Next(e))
        e->Update(frameTime);
    for (VfxGroup* v = mVfxGroups.GetHead(); v != nullptr; v = LinkedList<VfxGroup, 0>::Next(v))
        v->Update(frameTime);
    for (ParticleBucket* b = mBuckets.GetHead(); b != nullptr;) {
        ParticleBucket* next = LinkedList<ParticleBucket, 0>::Next(b);
        if (b->IsReadyToDelete()) {
            mBuckets.Remove(b);
            delete b;  // leaves the scene's render objects
        }
        b = next;
    }
}

namespace {

[[maybe_unused]] const bool PmParticleManagerMade =
    (SceneParticleManager::spMake = +[](Scene* scene) -> SceneParticleManager* { return new ParticleManager(scene); },
     true);

}  // namespace
