#pragma once

#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "particles/runtime/ParticleBucket.h"
#include "particles/runtime/ParticleEmitter.h"
#include "particles/runtime/ParticleGroup.h"
#include "particles/runtime/VfxGroup.h"
#include "scene/LinkedList.h"
#include "scene/SceneRenderRegistry.h"

class ParticleAffector;
class RenderJobManager;
class Scene;

// The particle registry and frame driver of one scene: it keeps the emitters, affectors and visual-effect
// groups that register with it (not owned), and owns the buckets and groups. The scene makes it on first
// request (SceneParticleManager::spMake, filled by this file) and deletes it. Main thread.
class ParticleManager : public SceneParticleManager {
public:
    // Makes the bucket of a record that no bucket matches (the layouts' CreateBucket); unset, the manager
    // makes a plain bucket that holds and draws no particles.
    using BucketMaker = ParticleBucket* (*)(const ParticleBucketParams& params, ParticleManager* manager);
    static constinit inline BucketMaker spMakeBucket = nullptr;

    explicit ParticleManager(Scene* scene);
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;
    // Shuts down the emitters, then the affectors, then the visual-effect groups (each leaves its list), then
    // deletes the buckets and the groups from the front.
    ~ParticleManager() override;

    // The first bucket whose parameters match, else a new one appended at the end; never null.
    ParticleBucket* GetBucketForParams(const ParticleBucketParams& params);
    // Whether a bucket of parameters `bucket` serves a record `wanted`: render layer, blend mode, quality,
    // sort mode, geometry, pivot (squared distance below 0.000001), alpha reference, the four look flags,
    // local state and constraint owner by identity, sprite and properties handles, light group and particle
    // group names, then the two depth flags. NaN pivots and alpha references never mismatch.
    static bool _ParamsMatch(const ParticleBucketParams& bucket, const ParticleBucketParams& wanted);

    // The group of that name; when there is none, a new one at the front of the list when `create` is set,
    // else null.
    ParticleGroup* GetOrCreateGroup(const Symbol& name, bool create);
    // Unlinks and deletes the group of that name; nothing when there is none.
    void RemoveGroup(const Symbol& name);

    void AddEmitter(ParticleEmitter* emitter) { mEmitters.PushBack(emitter); }
    void AddAffector(ParticleAffector* affector);
    void AddVfxGroup(VfxGroup* group) { mVfxGroups.PushBack(group); }
    // Unlink the element; one that is neither first nor last and lacks a link is not listed: nothing changes.
    void RemoveEmitter(ParticleEmitter* emitter) { _Unlink(mEmitters, emitter); }
    void RemoveAffector(ParticleAffector* affector);
    void RemoveVfxGroup(VfxGroup* group) { _Unlink(mVfxGroups, group); }

    // Affectors, groups, emitters, visual-effect groups, then the deletion of idle buckets.
    void Update(RenderJobManager* jobs, float frameTime) override;

    Scene* GetScene() const { return mpScene.get(); }
    const LinkedList<ParticleBucket, 0>& GetBuckets() const { return mBuckets; }
    const LinkedList<ParticleGroup, 0>& GetGroups() const { return mGroups; }
    const LinkedList<ParticleEmitter, 0>& GetEmitters() const { return mEmitters; }
    const LinkedList<ParticleAffector, 0>& GetAffectors() const { return mAffectors; }
    const LinkedList<VfxGroup, 0>& GetVfxGroups() const { return mVfxGroups; }

private:
    template <class T>
    static void _Unlink(LinkedList<T, 0>& list, T* element) {
        if (element == nullptr) return;
        ListNode<T, 0>& links = *static_cast<ListNode<T, 0>*>(element);
        const bool listed = element == list.mpHead || element == list.mpTail ||
                            (links.mpPrev != nullptr && links.mpNext != nullptr);
        if (listed) list.Remove(element);
    }

    Ptr<Scene> mpScene;
    LinkedList<ParticleBucket, 0> mBuckets;
    LinkedList<ParticleGroup, 0> mGroups;
    LinkedList<ParticleEmitter, 0> mEmitters;
    LinkedList<ParticleAffector, 0> mAffectors;
    LinkedList<VfxGroup, 0> mVfxGroups;
};

inline void PtrModifyRefCount(ParticleManager*, int) {}
