#include "scene/LocationInfoAnimation.h"

#include "animation/AnimationMixerSelectionPass.h"
#include "foundation/math/Node.h"

namespace {

// The world transform `world` as a local transform below the attachment node of `info` (unchanged without
// one). The conjugate stands for the inverse of the node's rotation, as everywhere nodes are concerned; a rate
// is shifted by the node's translation like a point.
Transform RelativeToAttachment(const LocationInfo& info, const Transform& world) {
    Node* node = info.GetAttachNode();
    if (node == nullptr) return world;
    const Transform& n = node->GetWorldTransform();
    const Quaternion back = n.mRot.Conjugate();
    return Transform(back * world.mRot, (world.mTrans - n.mTrans) * back);
}

}  // namespace

void AnimBlendAccumulate(LocationInfo& acc, const LocationInfo& v, float w) {
    const Transform a = acc.GetWorldTransform();
    const Transform b = v.GetWorldTransform();
    Transform blended;
    a.mRot.AnimationBlend(b.mRot, w, blended.mRot);
    blended.mTrans = a.mTrans + (b.mTrans - a.mTrans) * w;
    acc.mInitialLocalTransform = RelativeToAttachment(acc, blended);
}

void AnimMixerOutputValue(ComputedValue<LocationInfo>& out, bool additive, const LocationInfo& value,
                          float contribution) {
    if (additive) {
        out.mAdditiveValue = value;
        out.mContribution = 0.0f;
    } else {
        out.mValue = value;
        out.mContribution = contribution;
    }
}

LocationInfo KeyframedValueMath<LocationInfo>::SplinePoint(const LocationInfo& p0, const LocationInfo& p1,
                                                          const LocationInfo& p2, const LocationInfo& p3, float t) {
    const Transform w0 = p0.GetWorldTransform(), w1 = p1.GetWorldTransform(), w2 = p2.GetWorldTransform(),
                    w3 = p3.GetWorldTransform();
    CatmullRomCurve<Quaternion> rotation;
    rotation.Setup(w0.mRot, w1.mRot, w2.mRot, w3.mRot);
    CatmullRomCurve<Vector3> translation;
    translation.Setup(w0.mTrans, w1.mTrans, w2.mTrans, w3.mTrans);
    LocationInfo out(p1);
    out.mInitialLocalTransform =
        RelativeToAttachment(p1, Transform(rotation.GetPoint(t), translation.GetPoint(t)));
    return out;
}

LocationInfo KeyframedValueMath<LocationInfo>::SplineRate(const LocationInfo& p0, const LocationInfo& p1,
                                                         const LocationInfo& p2, const LocationInfo& p3, float u,
                                                         float r) {
    const Transform w0 = p0.GetWorldTransform(), w1 = p1.GetWorldTransform(), w2 = p2.GetWorldTransform(),
                    w3 = p3.GetWorldTransform();
    CatmullRomCurve<Quaternion> rotation;
    rotation.Setup(w0.mRot, w1.mRot, w2.mRot, w3.mRot);
    CatmullRomCurve<Vector3> translation;
    translation.Setup(w0.mTrans, w1.mTrans, w2.mTrans, w3.mTrans);
    const Transform rate(KeyframedRotationSplineRate(rotation, u, 1.0f), translation.GetDerivative(u));
    LocationInfo out(p1);
    const Transform local = RelativeToAttachment(p1, rate);
    out.mInitialLocalTransform = Transform(local.mRot * r, local.mTrans * r);
    return out;
}

float AnimationMixerAccumulater<LocationInfo>::AccumulateCurrent(const ComputedValue<LocationInfo>* values, int count,
                                                                 ComputedValue<LocationInfo>* out, float sum) {
    auto* entry = new (out) ComputedValue<LocationInfo>();
    const float scale = AnimationMixerSelectionScale(sum);
    float contribution = 0.0f;
    for (int i = 0; i < count; ++i) {
        AnimMixerScaledAccumulate(entry->mValue, values[i].mValue, values[i].mContribution * scale);
        if (values[i].mContribution - contribution >= 0.0f) contribution = values[i].mContribution;
    }
    Quaternion& rot = entry->mValue.mInitialLocalTransform.mRot;
    rot = rot.Normalized();
    entry->mContribution = contribution;
    entry->mAdditiveMix = 1.0f;
    return contribution;
}

void AnimationMixerAccumulater<LocationInfo>::AccumulateFinal(LocationInfo* out, ComputedValue<LocationInfo>* groups,
                                                              int count, float largest) {
    *out = groups[count - 1].mValue;
    groups[count - 1].~ComputedValue<LocationInfo>();
    const float scale = AnimationMixerSelectionScale(largest);
    for (int i = count - 2; i >= 0; --i) {
        AnimBlendAccumulate(*out, groups[i].mValue, groups[i].mContribution * scale);
        groups[i].~ComputedValue<LocationInfo>();
    }
}

template <>
void AnimationMixer_ComputeValue<LocationInfo>(AnimationMixerBase* mixer, ComputedValue<LocationInfo>* out,
                                               const float* contributions) {
    AnimationMixer_ComputeSelection<LocationInfo>(mixer, out, contributions);
}

template class KeyframedValue<LocationInfo>;
