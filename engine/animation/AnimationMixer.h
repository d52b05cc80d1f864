#pragma once

#include "animation/AnimationMixerBase.h"
#include "animation/ComputedValue.h"
#include "foundation/math/Transform.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"

#include <cstddef>
#include <new>

// The blending steps of the typed mixers.
template <class T>
struct AnimationMixerAccumulater;

template <>
struct AnimationMixerAccumulater<Transform> {
    // Averages one priority group (count >= 1 records, in order) into `out`: translations weighted by their
    // translation contributions over the group's sum, rotations likewise and summed with their signs aligned
    // (not normalised); the contributions are the group's largest.
    static void AccumulateCurrent(const ComputedValue<Transform>* values, int count, ComputedValue<Transform>* out,
                                  float translationSum, float rotationSum);
    // Layers the group records (highest priority first, count >= 1) into `out`, from the lowest group
    // upwards, each covering what lies below by its contribution over the largest one.
    static void AccumulateFinal(Transform* out, const ComputedValue<Transform>* groups, int count,
                                float translationContribution, float rotationContribution);
};

// The blending steps of kinds without arithmetic (texts, names, handles ...): a priority group stands for its
// last counted value with its largest contribution; the final step picks one group's value. The group entries
// are built in place in raw memory by AccumulateCurrent and released (destroyed) by AccumulateFinal once read.
//   eSelectHalfOfLargest: the highest priority group whose contribution is at least half of the largest, else
//                         the lowest group formed (texts, names, sound event names, animation-or-chore);
//   eSelectLastGroup:     the lowest group formed (phoneme keys);
//   eSelectHighestGroup:  the highest priority group formed, however small its contribution (handles).
enum AnimationMixerSelectionRule { eSelectHalfOfLargest, eSelectLastGroup, eSelectHighestGroup };

// 1 / total, or 1,000,000 when the total is at most 0.000001.
inline float AnimationMixerSelectionScale(float total) { return 0.000001f - total >= 0.0f ? 1000000.0f : 1.0f / total; }

template <class T, AnimationMixerSelectionRule Rule>
struct AnimationMixerSelection {
    // Builds the group entry of `count` counted slots (in list order) in the raw memory at `out`: the last slot's
    // value, the kind's default as additive value, the largest slot contribution, additive mix 1. The weights
    // (the contributions over `sum`) cannot change a selection, so `sum` is not read. Returns the contribution.
    static float AccumulateCurrent(const ComputedValue<T>* values, int count, ComputedValue<T>* out, float /*sum*/) {
        auto* entry = new (out) ComputedValue<T>();
        float contribution = 0.0f;
        for (int i = 0; i < count; ++i) {
            entry->mValue = values[i].mValue;
            if (values[i].mContribution - contribution >= 0.0f) contribution = values[i].mContribution;
        }
        entry->mContribution = contribution;
        entry->mAdditiveMix = 1.0f;
        return contribution;
    }
    // Writes the chosen group's value to *out (count >= 1 entries, highest priority first; `largest` the largest
    // group contribution) and releases every entry.
    static void AccumulateFinal(T* out, ComputedValue<T>* groups, int count, float largest) {
        *out = groups[count - 1].mValue;
        groups[count - 1].~ComputedValue<T>();
        const float scale = AnimationMixerSelectionScale(largest);
        for (int i = count - 2; i >= 0; --i) {
            if (Rule == eSelectHighestGroup || (Rule == eSelectHalfOfLargest && groups[i].mContribution * scale >= 0.5f))
                *out = groups[i].mValue;
            groups[i].~ComputedValue<T>();
        }
    }
};

template <>
struct AnimationMixerAccumulater<String> : AnimationMixerSelection<String, eSelectHalfOfLargest> {};
template <>
struct AnimationMixerAccumulater<Symbol> : AnimationMixerSelection<Symbol, eSelectHalfOfLargest> {};
template <class X>
struct AnimationMixerAccumulater<Handle<X>> : AnimationMixerSelection<Handle<X>, eSelectHighestGroup> {};
template <>
struct AnimationMixerAccumulater<HandleBase> : AnimationMixerSelection<HandleBase, eSelectHighestGroup> {};

// The scaled accumulation of kinds without arithmetic: the accumulator becomes a copy of the value; the weight
// plays no part.
template <class T>
void AnimMixerScaledAccumulate(T& accumulator, const T& value, float /*weight*/) {
    accumulator = value;
}

// Blends the active entries of a transform mixer into `out`, by priority groups: higher priorities cover
// lower ones by their contributions, additive values gather into the additive transform weakened by what
// the priorities above them hold back. Only the first element of `contributions` is read. A mixer without
// active entries only sets both contributions of `out` to 0. Allocates nothing for up to
// kTransformMixerInlineEntries active entries; more take their scratch from the thread's temporary buffer.
void AnimationMixer_ComputeValue(AnimationMixerBase* mixer, ComputedValue<Transform>* out, const float* contributions);

constexpr int kTransformMixerInlineEntries = 16;

// The blending pass of the numeric kinds (Vector3, Quaternion, float, int, bool, Color, Polar): entries by
// descending priority form groups whose values are blended by their contributions; groups are layered
// from the lowest reached up, each covering those below by its contribution over the largest one; additive
// parts gather while the groups above leave them weight. An opaque group ends the pass: lower values are
// not evaluated. Scratch records (two per active entry) are inline up to kMixerInlineEntries active entries,
// beyond that from the fast buffer; never from the heap.
template <class T>
void AnimationMixer_ComputeValue(AnimationMixerBase* mixer, ComputedValue<T>* out, const float* contributions);

constexpr int kMixerInlineEntries = 16;

// Texts and names select (AnimationMixerSelectionPass.h): a group stands for its last counted value, the
// result is the highest group holding at least half of the largest group contribution.
template <>
void AnimationMixer_ComputeValue<String>(AnimationMixerBase* mixer, ComputedValue<String>* out,
                                         const float* contributions);
template <>
void AnimationMixer_ComputeValue<Symbol>(AnimationMixerBase* mixer, ComputedValue<Symbol>* out,
                                         const float* contributions);

// The selection pass of every handle type, once (AnimationMixerSelectionPass.h): the highest priority group
// formed wins, however small its contribution.
void AnimationMixer_ComputeHandleValue(AnimationMixerBase* mixer, ComputedValue<HandleBase>* out,
                                       const float* contributions);

// Every Handle<X> is a HandleBase with no data of its own, so a handle record is a HandleBase record.
template <class X>
void AnimationMixer_ComputeValue(AnimationMixerBase* mixer, ComputedValue<Handle<X>>* out, const float* contributions) {
    static_assert(sizeof(ComputedValue<Handle<X>>) == sizeof(ComputedValue<HandleBase>) &&
                      offsetof(ComputedValue<Handle<X>>, mContribution) ==
                          offsetof(ComputedValue<HandleBase>, mContribution),
                  "a typed handle record has the untyped one's layout");
    AnimationMixer_ComputeHandleValue(mixer, reinterpret_cast<ComputedValue<HandleBase>*>(out), contributions);
}

// The mixer of one value type T.
template <class T>
class AnimationMixer : public AnimationMixerBase {
public:
    AnimationMixer() = default;
    // A copy takes the name, the flags, the parent link and the lowest additive priority; no entries (the
    // source keeps its own).
    AnimationMixer(const AnimationMixer& other) : AnimationMixerBase() {
        mName = other.mName;
        mFlags = other.mFlags;
        mpParent = other.mpParent;
        mLowestAdditivePriority = other.mLowestAdditivePriority;
    }
    AnimationMixer& operator=(const AnimationMixer&) = delete;
    ~AnimationMixer() override = default;

    MetaClassDescription* GetValueClassDescription() override {
        return MetaClassDescription_Typed<T>::GetMetaClassDescription();
    }
    // The controller and time are not read: the entries compute at their own controllers' times.
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        AnimationMixer_ComputeValue(this, static_cast<ComputedValue<T>*>(out), contributions);
    }
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<AnimationMixer<T>>::GetMetaClassDescription();
    }
    const void* GetMetaClassObjPointer() const override { return this; }

    // The single member "Baseclass_AnimationValueInterfaceBase" (a base class).
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<AnimationMixer<T>>(
            d, {.mpTypedOps = MetaClassDescription_Typed<AnimationMixer<T>>::GetVirtualVTable()},
            META_BASE_CLASS(AnimationMixer<T>, AnimationValueInterfaceBase));
    }
};

template <class T>
struct MetaTypeName<AnimationMixer<T>> {
    static constexpr auto value = MetaName{"AnimationMixer<"} + MetaTypeName<T>::value + MetaName{">"};
};

namespace Meta {
// What CreateAnimMixer (7) is given: the kind of mixer wanted (0, the standard one, is the only kind) and
// the mixer made, null when none.
struct CreateAnimMixerInfo {
    int32_t mMixerType = 0;
    AnimationMixerBase* mpMixer = nullptr;
};
// The default, for types that cannot be mixed: 0, the record untouched.
MetaOpResult MetaOperation_CreateAnimMixer(void* object, const MetaClassDescription* type,
                                           const MetaMemberDescription* member, void* userData);
// Installs CreateAnimMixer on the value types of this folder and below (Vector3, Quaternion, Transform,
// float, int32, bool, String, Symbol, Color, Polar); the kinds of higher folders are installed with
// InstallCreateAnimMixer by the start-up step that runs this, handle types by MetaOperations<Handle<X>>.
void MetaCreateAnimMixer_InitializeIntrinsics();
}  // namespace Meta

// CreateAnimMixer (7) for T: a new AnimationMixer<T> from the mixer pool for the standard kind, null for
// any other (both 1); no pool block: 0 and null.
template <class T>
struct CreateAnimMixer_IntrinsicMetaOp {
    static MetaOpResult MetaOperation_CreateAnimMixer(void*, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void* userData) {
        auto* info = static_cast<Meta::CreateAnimMixerInfo*>(userData);
        if (info == nullptr) return eMetaOpResultFailure;
        if (info->mMixerType != 0) {
            info->mpMixer = nullptr;
            return eMetaOpResultSuccess;
        }
        info->mpMixer = new AnimationMixer<T>();
        return info->mpMixer != nullptr ? eMetaOpResultSuccess : eMetaOpResultFailure;
    }
};

namespace Meta {
// Installs CreateAnimMixer (7) for T on `description` (T's): the first record installed for the operation
// stays, so this wins over one the type's own registration installs later.
template <class T>
void InstallCreateAnimMixer(MetaClassDescription* description) {
    static MetaOperationDescription record{eMetaOpCreateAnimMixer,
                                           &CreateAnimMixer_IntrinsicMetaOp<T>::MetaOperation_CreateAnimMixer, nullptr};
    description->InstallSpecializedMetaOperation(&record);
}
}  // namespace Meta

// The operations of a value type that its mixers bring (handle types: CreateAnimMixer).
template <class T>
struct MetaOperations;

template <class X>
struct MetaOperations<Handle<X>> {
    // CreateAnimMixer (7): a new AnimationMixer<Handle<X>> for the standard kind, null for any other (both 1).
    static MetaOpResult CreateAnimMixer(void* object, const MetaClassDescription* type,
                                        const MetaMemberDescription* member, void* userData) {
        return CreateAnimMixer_IntrinsicMetaOp<Handle<X>>::MetaOperation_CreateAnimMixer(object, type, member,
                                                                                         userData);
    }
    // Makes sure X's and Handle<X>'s descriptions exist and installs CreateAnimMixer on Handle<X>'s.
    static void Install() {
        MetaClassDescription_Typed<X>::GetMetaClassDescription();
        static MetaOperationDescription record{eMetaOpCreateAnimMixer, &CreateAnimMixer, nullptr};
        MetaClassDescription_Typed<Handle<X>>::GetMetaClassDescription()->InstallSpecializedMetaOperation(&record);
    }
};
