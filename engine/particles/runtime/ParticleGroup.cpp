#include "particles/runtime/ParticleGroup.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/BoundingBox.h"
#include "particles/runtime/ParticleAffector.h"
#include "reflection/MetaDescribe.h"

namespace {

// Appends to a full array after growing it by max(minimum, its size).
template <class T>
void PgAppend(DCArray<T>& array, const T& value, int minimum) {
    if (array.mSize == array.mCapacity) array.Resize(std::max(minimum, array.mSize));
    array.Push_Back(value);
}

void PgReserve(DCArrayBase& array, int capacity) {
    if (array.mCapacity - array.mSize < capacity) array.Resize(capacity - (array.mCapacity - array.mSize));
}

// p x M for a row vector p with translation.
Vector3 PgTransformPoint(const Vector3& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

}  // namespace

void ParticleAttractorParams::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ParticleAttractorParams>(d, {}, META_MEMBER(ParticleAttractorParams, mPosition, 0),
                                          META_MEMBER(ParticleAttractorParams, mInverseReach, 0),
                                          META_MEMBER(ParticleAttractorParams, mStrength, 0),
                                          META_MEMBER(ParticleAttractorParams, mLifeDrain, 0));
}

void ParticleKillPlaneParams::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ParticleKillPlaneParams>(d, {}, META_MEMBER(ParticleKillPlaneParams, mNormal, 0),
                                          META_MEMBER(ParticleKillPlaneParams, mDistance, 0),
                                          META_MEMBER(ParticleKillPlaneParams, mCounterIndex, 0));
}

void ParticleCollisionPlaneParams::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ParticleCollisionPlaneParams>(d, {}, META_MEMBER(ParticleCollisionPlaneParams, mNormal, 0),
                                               META_MEMBER(ParticleCollisionPlaneParams, mDistance, 0),
                                               META_MEMBER(ParticleCollisionPlaneParams, mBounce, 0),
                                               META_MEMBER(ParticleCollisionPlaneParams, mLifeDrain, 0));
}

ParticleGroup::ParticleGroup(ParticleManager* manager, const Symbol& name) : mpManager(manager), mName(name) {}

ParticleGroup::~ParticleGroup() = default;

void ParticleGroup::AddAffector(ParticleAffector* affector) {
    mAffectors.push_back(affector);
    mbAffectorsDirty = true;
}

void ParticleGroup::RemoveAffector(ParticleAffector* affector) {
    const auto end = std::remove(mAffectors.begin(), mAffectors.end(), affector);
    if (end == mAffectors.end()) return;
    mAffectors.erase(end, mAffectors.end());
    mbAffectorsDirty = true;
}

void ParticleGroup::GetAffectorParamsList(ParticleAffectorParamsList& list) const {
    list.mForce = mForce;
    if (mAttractors.GetSize() > 0) {
        list.mpAttractors = mAttractors.GetData();
        list.mAttractorCount = mAttractors.GetSize();
    }
    if (mKillPlanes.GetSize() > 0) {
        list.mpKillPlanes = mKillPlanes.GetData();
        list.mKillPlaneCount = mKillPlanes.GetSize();
    }
    if (mCollisionPlanes.GetSize() > 0) {
        list.mpCollisionPlanes = mCollisionPlanes.GetData();
        list.mCollisionPlaneCount = mCollisionPlanes.GetSize();
    }
    if (mKillCounters.GetSize() > 0) {
        list.mpKillCounters = mKillCounters.GetData();
        list.mKillCounterCount = mKillCounters.GetSize();
    }
}

void ParticleGroup::Update() {
    if (!mbAffectorsDirty) return;
    mForce = Vector3(0.0f, 0.0f, 0.0f);
    // The sizes go to zero; the storage stays for the records that follow.
    mAttractors.SetSize(0);
    mKillPlanes.SetSize(0);
    mCollisionPlanes.SetSize(0);
    mKillCounters.SetSize(0);
    for (ParticleAffector* affector : mAffectors) {
        const ParticleAffectorParams& params = affector->GetParams();
        if (!params.mbEnabled) continue;
        switch (params.mType.mVal) {
            case 1: mForce += params.mDirection * params.mForceStrength; break;
            case 2: _CreateAttractor(params); break;
            case 3: _CreateKillPlane(params); break;
            case 4: _CreateKillBox(params); break;
            case 5: _CreateCollisionPlane(params); break;
            default: break;
        }
    }
    mbAffectorsDirty = false;
}

void ParticleGroup::_CreateAttractor(const ParticleAffectorParams& params) {
    ParticleAttractorParams a;
    a.mPosition = params.mPosition;
    a.mInverseReach =
        params.mAttractorMaxDistance - 0.000001f >= 0.0f ? 1.0f / params.mAttractorMaxDistance : 1000000.0f;
    a.mStrength = params.mAttractorStrength;
    a.mLifeDrain = params.mAttractorLifeDrain;
    PgAppend(mAttractors, a, 4);
}

void ParticleGroup::_CreateKillPlane(const ParticleAffectorParams& params) {
    ParticleKillPlaneParams plane;
    plane.mNormal = -params.mDirection;
    plane.mDistance = params.mDirection.Dot(params.mPosition);
    plane.mCounterIndex = mKillCounters.GetSize();
    PgAppend(mKillPlanes, plane, 4);
    PgAppend(mKillCounters, int32_t(0), 10);
}

void ParticleGroup::_CreateCollisionPlane(const ParticleAffectorParams& params) {
    ParticleCollisionPlaneParams plane;
    plane.mNormal = -params.mDirection;
    plane.mDistance = params.mDirection.Dot(params.mPosition);
    plane.mBounce = std::max(0.0f, params.mColliderBounce);
    plane.mLifeDrain = params.mColliderLifeDrain;
    PgAppend(mCollisionPlanes, plane, 4);
}

void ParticleGroup::_CreateKillBox(const ParticleAffectorParams& params) {
    const float a = params.mKillBoxExtents.x, b = params.mKillBoxExtents.y, c = params.mKillBoxExtents.z;
    const float s = params.mbKillInside ? -1.0f : 1.0f;
    const Vector3 local[8] = {{-a, -b, -c}, {-a, -b, c}, {-a, b, c}, {-a, b, -c},
                              {a, -b, -c},  {a, -b, c},  {a, b, c},  {a, b, -c}};
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = PgTransformPoint(local[i], params.mWorldMatrix);
    PgReserve(mKillPlanes, 6);
    if (!params.mbKillInside) PgReserve(mKillCounters, 6);
    for (const BoundingBox::FaceRecord& face : BoundingBox::faces) {
        const Vector3& q0 = corners[face.mCorners[0]];
        const Vector3& q1 = corners[face.mCorners[1]];
        const Vector3& q3 = corners[face.mCorners[3]];
        Vector3 n = (q1 - q0).Cross(q3 - q0);  // out of the box
        const float lengthSquared = n.LengthSquared();
        if (lengthSquared - 1e-20f >= 0.0f) n = n * (1.0f / std::sqrt(lengthSquared));
        ParticleKillPlaneParams plane;
        plane.mNormal = n * s;
        plane.mDistance = -plane.mNormal.Dot(q0);
        plane.mCounterIndex = mKillCounters.GetSize();
        PgAppend(mKillPlanes, plane, 4);
        if (!params.mbKillInside) PgAppend(mKillCounters, int32_t(0), 10);
    }
    if (params.mbKillInside) PgAppend(mKillCounters, int32_t(5), 10);
}
