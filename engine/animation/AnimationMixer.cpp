#include "animation/AnimationMixer.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "animation/PlaybackController.h"
#include "foundation/memory/TempBuffer.h"

namespace {

constexpr float kCountedContribution = 1e-5f;  // counts in an additive-phase group above it
constexpr float kFullContribution = 0.99999f;  // both accumulated contributions above it: nothing below shows
constexpr float kSmallestDivisor = 1e-6f;
constexpr float kReciprocalOfSmallest = 1e6f;
constexpr Symbol kAbsoluteNodeName("absoluteNode");

float SafeReciprocal(float sum) { return sum >= kSmallestDivisor ? 1.0f / sum : kReciprocalOfSmallest; }

// The state of one blending pass.
struct TransformMixPass {
    ComputedValue<Transform>* mpValues;
    ComputedValue<Transform>* mpGroups;
    int mValueCount = 0;  // records counted in the open group
    int mGroupCount = 0;
    float mTranslationSum = 0.0f;
    float mRotationSum = 0.0f;
    float mAccumulatedTranslation = 0.0f;
    float mAccumulatedRotation = 0.0f;

    // Accumulates the open group when it counted a value; true when it did.
    bool CloseGroup() {
        bool closed = false;
        if (mValueCount > 0) {
            ComputedValue<Transform>* group = new (&mpGroups[mGroupCount++]) ComputedValue<Transform>();
            AnimationMixerAccumulater<Transform>::AccumulateCurrent(mpValues, mValueCount, group, mTranslationSum,
                                                                    mRotationSum);
            mAccumulatedTranslation = std::max(mAccumulatedTranslation, group->mContribution);
            mAccumulatedRotation = std::max(mAccumulatedRotation, group->mRotationContribution);
            closed = true;
        }
        mValueCount = 0;
        mTranslationSum = 0.0f;
        mRotationSum = 0.0f;
        return closed;
    }
    bool Opaque() const {
        return mAccumulatedTranslation > kFullContribution && mAccumulatedRotation > kFullContribution;
    }
    ComputedValue<Transform>* NextRecord() {
        return new (&mpValues[mValueCount]) ComputedValue<Transform>();
    }
};

bool RootIsPaused(const PlaybackController* controller) {
    while (controller->mpParent) controller = controller->mpParent.get();
    return (controller->mFlags.mFlags & PlaybackController::ePaused) != 0;
}

float EntryContribution(const AnimationMixerValueInfo* entry, float first) {
    const PlaybackController* controller = entry->mpController;
    const float own = controller->IsActive() ? controller->mContribution : 0.0f;
    const float factor = entry->mpContribution != nullptr ? entry->mpContribution[0] : 1.0f;
    return own * first * factor;
}

void Mirror(Transform& transform) {
    transform.mTrans.x = -transform.mTrans.x;
    transform.mRot.y = -transform.mRot.y;
    transform.mRot.z = -transform.mRot.z;
}

// The pass below for one entry outside the additive phase, the usual mixer of a node moved by one controller:
// its record is the only group, so the blend is that record's value scaled by its contributions over
// themselves and normalized, the same products the general pass forms (and so the same result), without the
// scratch records and the group bookkeeping.
void ComputeSingleValue(const AnimationMixerBase& mixer, ComputedValue<Transform>* out, const float* contributions) {
    const AnimationMixerValueInfo* entry = mixer.mpActiveFirst;
    PlaybackController* controller = entry->mpController;
    const float c = EntryContribution(entry, contributions != nullptr ? contributions[0] : 1.0f);
    out->mAdditiveMix = 1.0f;
    out->mAdditiveValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
    if ((mixer.mFlags & AnimationValueInterfaceBase::eSkipPausedRoots) != 0 && RootIsPaused(controller)) {
        out->mContribution = 0.0f;
        out->mRotationContribution = 0.0f;
        return;
    }
    ComputedValue<Transform> record;
    AnimationValueInterfaceBase* value = entry->mpValue;
    if ((controller->mFlags.mFlags & PlaybackController::eRelative) != 0 && value->mName == kAbsoluteNodeName)
        value->ComputeDerivativeValue(&record, controller, controller->mCachedTime, &c);
    else
        value->ComputeValue(&record, controller, controller->mCachedTime, &c);
    if (AnimationMixerBase::spMirrorNonSkeletalAnimations != nullptr && *AnimationMixerBase::spMirrorNonSkeletalAnimations &&
        (controller->mFlags.mFlags & PlaybackController::eMirrored) != 0)
        Mirror(record.mValue);
    const float it = SafeReciprocal(record.mContribution);
    const float ir = SafeReciprocal(record.mRotationContribution);
    const Quaternion q = record.mValue.mRot * (record.mRotationContribution * ir);
    out->mValue = Transform(q.Normalized(), record.mValue.mTrans * (record.mContribution * it));
    out->mContribution = std::max(0.0f, record.mContribution);
    out->mRotationContribution = std::max(0.0f, record.mRotationContribution);
}

}  // namespace

void AnimationMixerAccumulater<Transform>::AccumulateCurrent(const ComputedValue<Transform>* values, int count,
                                                             ComputedValue<Transform>* out, float translationSum,
                                                             float rotationSum) {
    const float it = SafeReciprocal(translationSum);
    const float ir = SafeReciprocal(rotationSum);
    Quaternion q = values[0].mValue.mRot * (values[0].mRotationContribution * ir);
    Vector3 t = values[0].mValue.mTrans * (values[0].mContribution * it);
    float ct = values[0].mContribution;
    float cr = values[0].mRotationContribution;
    for (int i = 1; i < count; ++i) {
        const ComputedValue<Transform>& v = values[i];
        const Quaternion r = v.mValue.mRot * (v.mRotationContribution * ir);
        q = q.Dot(r) >= 0.0f ? q + r : q - r;
        t = t + v.mValue.mTrans * (v.mContribution * it);
        ct = std::max(ct, v.mContribution);
        cr = std::max(cr, v.mRotationContribution);
    }
    out->mValue = Transform(q, t);
    out->mAdditiveValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
    out->mContribution = ct;
    out->mRotationContribution = cr;
    out->mAdditiveMix = 1.0f;
}

void AnimationMixerAccumulater<Transform>::AccumulateFinal(Transform* out, const ComputedValue<Transform>* groups,
                                                           int count, float translationContribution,
                                                           float rotationContribution) {
    Quaternion rot = groups[count - 1].mValue.mRot;
    Vector3 trans = groups[count - 1].mValue.mTrans;
    if (count == 1) {
        *out = Transform(rot.Normalized(), trans);
        return;
    }
    const float kt = SafeReciprocal(translationContribution);
    const float kr = SafeReciprocal(rotationContribution);
    for (int i = count - 2; i >= 0; --i) {
        const ComputedValue<Transform>& g = groups[i];
        const float u = g.mContribution * kt;
        trans = trans + (g.mValue.mTrans - trans) * u;
        const float s = g.mValue.mRot.Dot(rot) >= 0.0f ? 1.0f : -1.0f;
        const Quaternion p = rot * s;
        const float v = g.mRotationContribution * kr;
        rot = (p + (g.mValue.mRot - p) * v).Normalized();
    }
    *out = Transform(rot, trans);
}

void AnimationMixer_ComputeValue(AnimationMixerBase* mixer, ComputedValue<Transform>* out,
                                 const float* contributions) {
    if (mixer->mFlags & AnimationValueInterfaceBase::eMixerDirty) mixer->SortValues();
    const int active = mixer->mActiveCount;
    if (active == 0) {
        out->mContribution = 0.0f;
        out->mRotationContribution = 0.0f;
        return;
    }
    if (active == 1 && mixer->mpActiveFirst->mpController->mPriority < mixer->mLowestAdditivePriority) {
        ComputeSingleValue(*mixer, out, contributions);
        return;
    }

    // Scratch: one value record and one group record per active entry, each built when it is taken (the
    // records are plain data and need no destruction).
    using Record = ComputedValue<Transform>;
    static_assert(std::is_trivially_destructible_v<Record>);
    alignas(Record) unsigned char inlineStorage[2 * kTransformMixerInlineEntries * sizeof(Record)];
    TempBuffer scratch;
    auto* records = reinterpret_cast<Record*>(inlineStorage);
    if (active > kTransformMixerInlineEntries) {
        records = static_cast<Record*>(
            scratch.Allocate(static_cast<int>(sizeof(Record)) * 2 * active, static_cast<int>(alignof(Record))));
        if (records == nullptr) {
            out->mContribution = 0.0f;
            out->mRotationContribution = 0.0f;
            return;
        }
    }
    TransformMixPass pass;
    pass.mpValues = records;
    pass.mpGroups = records + active;

    const float first = contributions != nullptr ? contributions[0] : 1.0f;
    const bool skipPausedRoots = (mixer->mFlags & AnimationValueInterfaceBase::eSkipPausedRoots) != 0;
    const bool mirror = AnimationMixerBase::spMirrorNonSkeletalAnimations != nullptr &&
                        *AnimationMixerBase::spMirrorNonSkeletalAnimations;
    const int lowestAdditive = mixer->mLowestAdditivePriority;

    float remaining = 1.0f;  // W
    float level = 1.0f;      // L
    Quaternion additiveRot(0.0f, 0.0f, 0.0f, 1.0f);
    Vector3 additiveTrans(0.0f, 0.0f, 0.0f);
    bool additivePhase = mixer->mpActiveFirst->mpController->mPriority >= lowestAdditive;
    bool stopped = false;
    int previousPriority = 0;

    for (AnimationMixerValueInfo* entry = mixer->mpActiveFirst; entry != nullptr; entry = entry->mpNext) {
        PlaybackController* controller = entry->mpController;
        const int priority = controller->mPriority;
        if (entry != mixer->mpActiveFirst && priority != previousPriority) {
            if (additivePhase) {
                remaining *= level;
                if (pass.CloseGroup() && remaining < kCountedContribution && pass.Opaque()) {
                    stopped = true;
                    break;
                }
                if (priority < lowestAdditive) additivePhase = false;
                level = 1.0f;
            } else if (pass.CloseGroup() && pass.Opaque()) {
                stopped = true;
                break;
            }
        }
        previousPriority = priority;

        const float c = EntryContribution(entry, first);
        if (skipPausedRoots && RootIsPaused(controller)) continue;
        AnimationValueInterfaceBase* value = entry->mpValue;
        ComputedValue<Transform>* record = pass.NextRecord();

        if (additivePhase) {
            value->ComputeValue(record, controller, controller->mCachedTime, &c);
            if (record->mContribution > kCountedContribution || record->mRotationContribution > kCountedContribution) {
                pass.mTranslationSum += record->mContribution;
                pass.mRotationSum += record->mRotationContribution;
                ++pass.mValueCount;
            }
            const float holding = 1.0f + c * (controller->mAdditiveMix * record->mAdditiveMix - 1.0f);
            level = std::min(level, holding);
            if (remaining > kCountedContribution) {
                const Quaternion& q = record->mAdditiveValue.mRot;
                const float s = q.w >= 0.0f ? 1.0f : -1.0f;
                const Quaternion weakened =
                    Quaternion(q.x * remaining, q.y * remaining, q.z * remaining, s + (q.w - s) * remaining)
                        .Normalized();
                additiveTrans = additiveTrans + (record->mAdditiveValue.mTrans * remaining) * additiveRot;
                additiveRot = additiveRot * weakened;
            }
        } else {
            if ((controller->mFlags.mFlags & PlaybackController::eRelative) != 0 && value->mName == kAbsoluteNodeName)
                value->ComputeDerivativeValue(record, controller, controller->mCachedTime, &c);
            else
                value->ComputeValue(record, controller, controller->mCachedTime, &c);
            if (mirror && (controller->mFlags.mFlags & PlaybackController::eMirrored) != 0) {
                Mirror(record->mValue);
                Mirror(record->mAdditiveValue);
            }
            pass.mTranslationSum += record->mContribution;
            pass.mRotationSum += record->mRotationContribution;
            ++pass.mValueCount;
        }
    }

    const bool endedInAdditive = !stopped && additivePhase;
    if (!stopped) pass.CloseGroup();
    if (pass.mGroupCount > 0)
        AnimationMixerAccumulater<Transform>::AccumulateFinal(&out->mValue, pass.mpGroups, pass.mGroupCount,
                                                              pass.mAccumulatedTranslation, pass.mAccumulatedRotation);
    out->mContribution = pass.mAccumulatedTranslation;
    out->mRotationContribution = pass.mAccumulatedRotation;
    out->mAdditiveMix = remaining * (endedInAdditive ? level : 1.0f);
    out->mAdditiveValue = Transform(additiveRot, additiveTrans);
}
