// The blending pass of the numeric value kinds, the typed mixers' creation operation and the computed-value
// creation operation of the basic value types.

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <type_traits>

#include "animation/AnimationMixer.h"
#include "animation/HandleComputedValue.h"
#include "animation/PlaybackController.h"
#include "foundation/memory/Memory.h"
#include "foundation/memory/MemoryPools.h"
#include "foundation/memory/TempBuffer.h"

namespace {

constexpr float kMixCountedContribution = 1e-5f;  // a value counts in its group above it
constexpr float kMixOpaqueContribution = 0.99999f;
constexpr float kMixSmallestDivisor = 1e-6f;
constexpr float kMixReciprocalOfSmallest = 1e6f;

// 1/sum, or 1e6 when the sum is at most 1e-6.
float MixScale(float sum) { return kMixSmallestDivisor - sum >= 0.0f ? kMixReciprocalOfSmallest : 1.0f / sum; }

// The per-kind steps of the pass: the group value from the counted slots and their scale, the blend of the
// result towards a higher group, the additive accumulation and what the result's additive value becomes.
template <class T>
struct MixKind;

// Kinds blended component by component (Vector3, float, Color, Polar) through Lerp and Sum.
template <class T, class Ops>
struct LinearMixKind {
    static constexpr bool kAdditive = Ops::kAdditive;
    static T Group(const ComputedValue<T>* slots, int count, float scale) {
        T sum = Ops::Scale(slots[0].mValue, slots[0].mContribution * scale);
        for (int i = 1; i < count; ++i) sum = Ops::Add(sum, Ops::Scale(slots[i].mValue, slots[i].mContribution * scale));
        return sum;
    }
    static void Blend(T& result, const T& group, float w) { result = Ops::Add(result, Ops::Scale(Ops::Sub(group, result), w)); }
    static void Accumulate(T& a, const T& additive, float b) { a = Ops::Add(a, Ops::Scale(additive, b)); }
    static void Finish(T&) {}
};

struct FloatOps {
    static constexpr bool kAdditive = true;
    static float Add(float a, float b) { return a + b; }
    static float Sub(float a, float b) { return a - b; }
    static float Scale(float a, float s) { return a * s; }
};
struct Vector3Ops {
    static constexpr bool kAdditive = true;
    static Vector3 Add(const Vector3& a, const Vector3& b) { return Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }
    static Vector3 Sub(const Vector3& a, const Vector3& b) { return Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }
    static Vector3 Scale(const Vector3& a, float s) { return Vector3(a.x * s, a.y * s, a.z * s); }
};
struct ColorOps {
    static constexpr bool kAdditive = false;
    static Color Add(const Color& a, const Color& b) { return a + b; }
    static Color Sub(const Color& a, const Color& b) { return a - b; }
    static Color Scale(const Color& a, float s) { return a * s; }
};
struct PolarOps {
    static constexpr bool kAdditive = false;
    static Polar Add(const Polar& a, const Polar& b) { return Polar(a.mR + b.mR, a.mTheta + b.mTheta, a.mPhi + b.mPhi); }
    static Polar Sub(const Polar& a, const Polar& b) { return Polar(a.mR - b.mR, a.mTheta - b.mTheta, a.mPhi - b.mPhi); }
    static Polar Scale(const Polar& a, float s) { return Polar(a.mR * s, a.mTheta * s, a.mPhi * s); }
};

template <>
struct MixKind<float> : LinearMixKind<float, FloatOps> {};
template <>
struct MixKind<Vector3> : LinearMixKind<Vector3, Vector3Ops> {};
template <>
struct MixKind<Color> : LinearMixKind<Color, ColorOps> {};
template <>
struct MixKind<Polar> : LinearMixKind<Polar, PolarOps> {};

// Integers: each weighted term and each blend step is truncated towards zero.
template <>
struct MixKind<int> {
    static constexpr bool kAdditive = false;
    static int Group(const ComputedValue<int>* slots, int count, float scale) {
        int sum = 0;
        for (int i = 0; i < count; ++i)
            sum += static_cast<int>(std::trunc(static_cast<float>(slots[i].mValue) * (slots[i].mContribution * scale)));
        return sum;
    }
    static void Blend(int& result, int group, float w) {
        result += static_cast<int>(std::trunc(static_cast<float>(group - result) * w));
    }
    static void Accumulate(int&, int, float) {}
    static void Finish(int&) {}
};

// Booleans select: a group is its last counted value; a higher group replaces the result from half weight.
template <>
struct MixKind<bool> {
    static constexpr bool kAdditive = false;
    static bool Group(const ComputedValue<bool>* slots, int count, float) { return slots[count - 1].mValue; }
    static void Blend(bool& result, bool group, float w) {
        if (w >= 0.5f) result = group;
    }
    static void Accumulate(bool&, bool, float) {}
    static void Finish(bool&) {}
};

// Quaternions: groups sum with their signs aligned, blends are animation blends, the result is normalised;
// additive parts multiply in, slerped from the identity by the remaining weight.
template <>
struct MixKind<Quaternion> {
    static constexpr bool kAdditive = true;
    static Quaternion Group(const ComputedValue<Quaternion>* slots, int count, float scale) {
        Quaternion sum(0.0f, 0.0f, 0.0f, 0.0f);
        for (int i = 0; i < count; ++i) {
            const Quaternion q = slots[i].mValue * (slots[i].mContribution * scale);
            sum = sum.Dot(q) >= 0.0f ? sum + q : sum - q;
        }
        return sum;
    }
    static void Blend(Quaternion& result, const Quaternion& group, float w) {
        const Quaternion from = result;
        from.AnimationBlend(group, w, result);
    }
    static void Accumulate(Quaternion& a, const Quaternion& additive, float b) {
        Quaternion q = additive;
        if (static_cast<double>(b) < 0.99999) Quaternion_Slerp(q, Quaternion::kIdentity, additive, b);
        a = Quaternion(a.w * q.x + a.x * q.w + a.y * q.z - a.z * q.y, a.w * q.y - a.x * q.z + a.y * q.w + a.z * q.x,
                       a.w * q.z + a.x * q.y - a.y * q.x + a.z * q.w, a.w * q.w - a.x * q.x - a.y * q.y - a.z * q.z);
    }
    static void Finish(Quaternion& q) {
        const float n2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        if (n2 - 1e-20f >= 0.0f) {
            const float n = std::sqrt(n2);
            q = Quaternion(q.x / n, q.y / n, q.z / n, q.w / n);
        } else {
            q = Quaternion::kIdentity;
        }
    }
};

bool MixRootIsPaused(const PlaybackController* controller) {
    while (controller->mpParent) controller = controller->mpParent.get();
    return (controller->mFlags.mFlags & PlaybackController::ePaused) != 0;
}

}  // namespace

template <class T>
void AnimationMixer_ComputeValue(AnimationMixerBase* mixer, ComputedValue<T>* out, const float* contributions) {
    using Kind = MixKind<T>;
    using Record = ComputedValue<T>;
    static_assert(std::is_trivially_destructible_v<Record>, "scratch records are dropped without destruction");

    if (mixer->mFlags & AnimationValueInterfaceBase::eMixerDirty) mixer->SortValues();
    const int active = mixer->mActiveCount;
    if (active == 0 || mixer->mpActiveFirst == nullptr) {
        out->mContribution = 0.0f;
        return;
    }

    // Scratch: the value slots, then the group records, one each per active entry.
    alignas(Record) unsigned char inlineStorage[2 * kMixerInlineEntries * sizeof(Record)];
    std::optional<Memory::FastBufferAllocator> fast;
    TempBuffer fallback;
    auto* slots = reinterpret_cast<Record*>(inlineStorage);
    if (active > kMixerInlineEntries) {
        const uint32_t bytes = static_cast<uint32_t>(sizeof(Record)) * 2u * static_cast<uint32_t>(active);
        fast.emplace();
        slots = static_cast<Record*>(fast->Alloc(bytes, static_cast<int>(alignof(Record))));
        // A thread without a temporary buffer (none of the engine's) takes a heap block rather than
        // computing nothing.
        if (slots == nullptr)
            slots = static_cast<Record*>(fallback.Allocate(static_cast<int>(bytes), static_cast<int>(alignof(Record))));
        if (slots == nullptr) {
            out->mContribution = 0.0f;
            return;
        }
    }
    Record* groups = slots + active;

    const float k = contributions != nullptr ? contributions[0] : 1.0f;
    const bool skipPausedRoots = (mixer->mFlags & AnimationValueInterfaceBase::eSkipPausedRoots) != 0;
    const int lowestAdditive = mixer->mLowestAdditivePriority;
    float remaining = 1.0f;  // b
    float factor = 1.0f;     // f
    float sum = 0.0f;        // S
    float largest = 0.0f;    // M
    int counted = 0;         // h
    int formed = 0;          // g
    T additive = ComputedValueInitial<T>::Additive();
    int priority = mixer->mpActiveFirst->mpController->mPriority;
    bool additivePhase = priority >= lowestAdditive;
    bool stopped = false;

    // Forms the group of the counted slots; returns its contribution.
    auto formGroup = [&]() {
        const float scale = MixScale(sum);
        float contribution = 0.0f;
        for (int i = 0; i < counted; ++i) contribution = std::max(contribution, slots[i].mContribution);
        Record* group = new (&groups[formed++]) Record();
        group->mValue = Kind::Group(slots, counted, scale);
        group->mContribution = contribution;
        largest = std::max(largest, contribution);
        return contribution;
    };

    for (AnimationMixerValueInfo* entry = mixer->mpActiveFirst; entry != nullptr; entry = entry->mpNext) {
        PlaybackController* controller = entry->mpController;
        if (controller->mPriority != priority) {
            if (additivePhase) {
                remaining *= factor;
                if (counted > 0 && formGroup() > kMixOpaqueContribution && remaining < kMixCountedContribution) {
                    factor = 1.0f;
                    stopped = true;
                    break;
                }
                if (controller->mPriority < lowestAdditive) additivePhase = false;
                factor = 1.0f;
            } else if (counted > 0 && formGroup() > kMixOpaqueContribution) {
                stopped = true;
                break;
            }
            sum = 0.0f;
            counted = 0;
            priority = controller->mPriority;
        }
        if (skipPausedRoots && MixRootIsPaused(controller)) continue;

        float w = (controller->IsActive() ? controller->mContribution : 0.0f) * k *
                  (entry->mpContribution != nullptr ? *entry->mpContribution : 1.0f);
        Record* slot = new (&slots[counted]) Record();
        entry->mpValue->ComputeValue(slot, controller, controller->mCachedTime, &w);
        if (slot->mContribution > kMixCountedContribution) {
            sum += slot->mContribution;
            ++counted;
        }
        if (additivePhase) {
            factor = std::min(factor, 1.0f + w * (controller->mAdditiveMix * slot->mAdditiveMix - 1.0f));
            if (remaining > kMixCountedContribution) Kind::Accumulate(additive, slot->mAdditiveValue, remaining);
        }
    }
    if (!stopped && sum > 0.0f && counted > 0) formGroup();
    if (stopped || !additivePhase) factor = 1.0f;

    if (largest > 0.0f && formed > 0) {
        out->mValue = groups[formed - 1].mValue;
        const float scale = MixScale(largest);
        for (int i = formed - 2; i >= 0; --i) Kind::Blend(out->mValue, groups[i].mValue, groups[i].mContribution * scale);
        Kind::Finish(out->mValue);
    }
    out->mContribution = largest;
    out->mAdditiveMix = remaining * factor;
    out->mAdditiveValue = Kind::kAdditive ? additive : ComputedValueInitial<T>::Additive();
}

template void AnimationMixer_ComputeValue<Vector3>(AnimationMixerBase*, ComputedValue<Vector3>*, const float*);
template void AnimationMixer_ComputeValue<Quaternion>(AnimationMixerBase*, ComputedValue<Quaternion>*, const float*);
template void AnimationMixer_ComputeValue<float>(AnimationMixerBase*, ComputedValue<float>*, const float*);
template void AnimationMixer_ComputeValue<int>(AnimationMixerBase*, ComputedValue<int>*, const float*);
template void AnimationMixer_ComputeValue<bool>(AnimationMixerBase*, ComputedValue<bool>*, const float*);
template void AnimationMixer_ComputeValue<Color>(AnimationMixerBase*, ComputedValue<Color>*, const float*);
template void AnimationMixer_ComputeValue<Polar>(AnimationMixerBase*, ComputedValue<Polar>*, const float*);

// The mixers' pool blocks hold every typed mixer.
static_assert(sizeof(AnimationMixer<Vector3>) <= MemoryPools::kAnimationMixerBaseBlockSize &&
                  sizeof(AnimationMixer<Transform>) <= MemoryPools::kAnimationMixerBaseBlockSize &&
                  sizeof(AnimationMixer<Quaternion>) <= MemoryPools::kAnimationMixerBaseBlockSize,
              "every mixer fits one block of the mixer pool");
static_assert(sizeof(HandleComputedValue) <= kComputedValueScratchSize, "fits the property scratch");

// Mixer creation --------------------------------------------------------------------------------------------

MetaOpResult Meta::MetaOperation_CreateAnimMixer(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                 void*) {
    return eMetaOpResultFailure;
}

namespace {


}  // namespace

void Meta::MetaCreateAnimMixer_InitializeIntrinsics() {
    Meta::InstallCreateAnimMixer<Vector3>(MetaClassDescription_Typed<Vector3>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<Quaternion>(MetaClassDescription_Typed<Quaternion>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<Transform>(MetaClassDescription_Typed<Transform>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<float>(GetMetaClassDescription_float());
    Meta::InstallCreateAnimMixer<int>(GetMetaClassDescription_int32());
    Meta::InstallCreateAnimMixer<bool>(GetMetaClassDescription_bool());
    Meta::InstallCreateAnimMixer<String>(MetaClassDescription_Typed<String>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<Symbol>(MetaClassDescription_Typed<Symbol>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<Color>(MetaClassDescription_Typed<Color>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<Polar>(MetaClassDescription_Typed<Polar>::GetMetaClassDescription());
}

// Computed-value creation ---------------------------------------------------------------------------------

MetaOpResult Meta::MetaOperation_CreateComputedValue(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                     void*) {
    return eMetaOpResultFailure;
}

void Meta::MetaCreateComputedValue_InitializeIntrinsics() {
    Meta::InstallCreateComputedValue<Vector3>(MetaClassDescription_Typed<Vector3>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<Quaternion>(MetaClassDescription_Typed<Quaternion>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<Transform>(MetaClassDescription_Typed<Transform>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<float>(GetMetaClassDescription_float());
    Meta::InstallCreateComputedValue<int>(GetMetaClassDescription_int32());
    Meta::InstallCreateComputedValue<bool>(GetMetaClassDescription_bool());
    Meta::InstallCreateComputedValue<String>(MetaClassDescription_Typed<String>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<Symbol>(MetaClassDescription_Typed<Symbol>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<Color>(MetaClassDescription_Typed<Color>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<Polar>(MetaClassDescription_Typed<Polar>::GetMetaClassDescription());
}
