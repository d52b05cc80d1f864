#pragma once

#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Vector.h"
#include "foundation/text/Symbol.h"
#include "particles/ParticleEnums.h"
#include "reflection/MetaForward.h"
#include "scene/LinkedList.h"

class ParticleAffector;
class ParticleManager;

// An affector's settings as the groups read them; the affector module keeps its copy up to date.
struct ParticleAffectorParams {
    EnumParticleAffectorType mType;  // 2 (attractor) on a new affector
    Matrix4 mWorldMatrix;            // rows x, y, z, translation; applied to row vectors
    Vector3 mPosition;
    Vector3 mDirection;  // the forward axis in world space
    float mForceStrength = 0.0f;
    float mAttractorMaxDistance = 0.0f;
    float mAttractorStrength = 0.0f;
    float mAttractorLifeDrain = 0.0f;  // never negative
    Vector3 mKillBoxExtents;           // half sizes
    float mColliderBounce = 0.0f;
    float mColliderLifeDrain = 0.0f;  // never negative
    bool mbKillInside = false;
    bool mbEnabled = false;

    ParticleAffectorParams() { mType.mVal = 2; }
};

// The compiled records the simulation reads: plain floats and ints.
struct ParticleAttractorParams {
    static constexpr char kMetaTypeName[] = "ParticleAttractorParams";
    Vector3 mPosition;
    float mInverseReach = 0.0f;  // 1 / max distance, or 1000000 when the distance is below 0.000001
    float mStrength = 0.0f;
    float mLifeDrain = 0.0f;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// A particle at p is on the killing side when normal . p + distance >= 0.
struct ParticleKillPlaneParams {
    static constexpr char kMetaTypeName[] = "ParticleKillPlaneParams";
    Vector3 mNormal;
    float mDistance = 0.0f;
    int32_t mCounterIndex = 0;  // into the kill counters
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// A particle at p has reached the plane when normal . p + distance >= 0.
struct ParticleCollisionPlaneParams {
    static constexpr char kMetaTypeName[] = "ParticleCollisionPlaneParams";
    Vector3 mNormal;
    float mDistance = 0.0f;
    float mBounce = 0.0f;  // never negative
    float mLifeDrain = 0.0f;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// A group's compiled records as the simulation sees them; valid until the group next rebuilds. A kill
// counter holds how many further planes sharing it must also hold a particle before it dies: 0 for a plane
// that kills alone, 5 for the six planes of a kill-inside box.
struct ParticleAffectorParamsList {
    Vector3 mForce;
    const ParticleAttractorParams* mpAttractors = nullptr;
    const ParticleKillPlaneParams* mpKillPlanes = nullptr;
    const ParticleCollisionPlaneParams* mpCollisionPlanes = nullptr;
    const int32_t* mpKillCounters = nullptr;
    int32_t mAttractorCount = 0;
    int32_t mKillPlaneCount = 0;
    int32_t mCollisionPlaneCount = 0;
    int32_t mKillCounterCount = 0;
};

// A named collection of affectors, owned by the scene's particle manager. It compiles the settings of its
// enabled affectors into flat records when it is dirty. Main thread; the simulation jobs only read the
// records, which change only in Update.
class ParticleGroup : public ListNode<ParticleGroup, 0> {
public:
    ParticleGroup(ParticleManager* manager, const Symbol& name);
    ParticleGroup(const ParticleGroup&) = delete;
    ParticleGroup& operator=(const ParticleGroup&) = delete;
    ~ParticleGroup();

    // Appends the affector (again when it is there already) and marks the group dirty.
    void AddAffector(ParticleAffector* affector);
    // Removes every occurrence and marks the group dirty; nothing when the affector is not listed.
    void RemoveAffector(ParticleAffector* affector);
    void SetAffectorsDirty() { mbAffectorsDirty = true; }
    bool IsAffectorsDirty() const { return mbAffectorsDirty; }
    // Copies the force and, for each array that is not empty, its address and count; an empty array leaves
    // the list's pointer and count as the caller set them.
    void GetAffectorParamsList(ParticleAffectorParamsList& list) const;
    // Rebuilds the records when the group is dirty.
    void Update();

    void _CreateAttractor(const ParticleAffectorParams& params);
    void _CreateKillPlane(const ParticleAffectorParams& params);
    void _CreateCollisionPlane(const ParticleAffectorParams& params);
    void _CreateKillBox(const ParticleAffectorParams& params);

    const Symbol& GetName() const { return mName; }
    ParticleManager* GetManager() const { return mpManager; }
    const std::vector<ParticleAffector*>& GetAffectors() const { return mAffectors; }

private:
    ParticleManager* mpManager;
    Symbol mName;
    std::vector<ParticleAffector*> mAffectors;  // in joining order; not owned
    DCArray<ParticleAttractorParams> mAttractors;
    DCArray<ParticleKillPlaneParams> mKillPlanes;
    DCArray<ParticleCollisionPlaneParams> mCollisionPlanes;
    DCArray<int32_t> mKillCounters;
    Vector3 mForce;
    bool mbAffectorsDirty = true;
};

inline void PtrModifyRefCount(ParticleGroup*, int) {}
