#pragma once

#include <cstdint>

#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDescribe.h"

class AnimationMixerBase;
class MetaStream;
class PlaybackController;
class TransitionMap;
template <class T>
class Handle;

// The contributions of a value computed at full weight: 512 floats, every one 1.0 once
// Animation::Initialize has run at start-up (zero before).
constexpr int kDefaultContributionCount = 512;
extern float kDefaultContribution[kDefaultContributionCount];

// What a value reads itself through while an animation file is read: the stream, and the animation's data
// buffer from which values take the storage of their packed data. Values lie in the buffer one after the
// other, each starting on a 32-byte boundary.
struct AnimationValueSerializeContext {
    MetaStream* mpStream = nullptr;
    uint8_t* mpBuffer = nullptr;  // null in the older file layouts
    int32_t mBufferSize = 0;      // bytes in the buffer
    int32_t mUsed = 0;            // bytes handed out so far

    // Raises the used count to the next multiple of 32 (capped at the largest int).
    void BeginValue();
    // `bytes` of the buffer at the used count, after which the used count grows by `bytes` raised to a
    // multiple of 4. Null, with nothing counted, for a negative size, for a context without a buffer or
    // when the rounded size does not fit in what is left: the value's read then fails.
    void* Allocate(int bytes);
};

// The base of every animated value: something that, for a playback controller and a time, computes one
// value of a fixed type into that type's computed-value record. Its name says what it drives; the top byte
// of its flags is a type code routing it to its target (a skeleton bone, the mover, an agent property ...).
//
// The virtual operations are declared in a fixed order; do not insert any in between.
class AnimationValueInterfaceBase {
public:
    static constexpr auto kMetaTypeName = MetaName{"AnimationValueInterfaceBase"};

    enum : int32_t {
        eInactive = 0x1,            // a mixer files the value as inactive; on a mixer: no active entry
        eHomogenous = 0x200,        // joins a pose compound; left out of the non-homogenous names
        eStyleValue = 0x1000,       // also drives the agent's style module
        eForceWrite = 0x2000,       // on a property mixer: write the property at the next update
        eOwnedByEntry = 0x4000,     // deleted with the mixer entry that holds it
        eMixerDirty = 0x8000,       // on a mixer: entries must be re-sorted before the next computation
        eAdditive = 0x10000,        // additive value (on a mixer: it holds an active additive entry)
        eShared = 0x20000,          // the animation listing the value never destroys it
        eSkipPausedRoots = 0x40000, // on a mixer: skip values whose top-most controller is paused
        eRuntimeProperty = 0x80000, // drives a key of the agent's runtime property set
        eTransientProperty = 0x100000,  // drives a key of the agent's transient property set
        eRemappedAgents = 0x400000,     // holds agent names remapped per chore instance
    };

    // Type codes (the top byte of mFlags).
    enum Type : int32_t {
        eTypeTime = 1,
        eTypeContribution = 2,
        eTypeSkeletonBone = 3,
        eTypeAbsoluteNode = 4,
        eTypeProperty = 5,
        eTypeBlockingOffset = 7,
        eTypeSkeletonPose = 8,
        eTypeRootBoneCopy = 9,
        eTypeMeshTextureFirst = 16,
        eTypeMeshTextureLast = 31,
        eTypeMeshVertexFirst = 64,
        eTypeMeshVertexLast = 96,
    };

    Symbol mName;
    int32_t mFlags = 0;

    AnimationValueInterfaceBase() = default;
    AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = default;
    AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = default;

    // Slots 0 and 1: nothing to release.
    virtual ~AnimationValueInterfaceBase() = default;
    // 2: a copy of the value; none in the base.
    virtual AnimationValueInterfaceBase* Clone() { return nullptr; }
    // 3, 4: the time range of the value; the base's is empty (10000 .. 0).
    virtual float GetMinTime() { return 10000.0f; }
    virtual float GetMaxTime() { return 0.0f; }
    // 5: this object as a mixer; null for everything but mixers.
    virtual AnimationMixerBase* CastToMixer() { return nullptr; }
    // 6: inserts mName unless the value is homogenous (0x200).
    virtual void GetNonHomogenousNames(Set<Symbol>& names);
    // 7: the description of the computed type.
    virtual MetaClassDescription* GetValueClassDescription() = 0;
    // 8: reads the value: operation 74 of the value's own class with the context's stream. The int is not
    // read.
    virtual MetaOpResult SerializeIn(AnimationValueSerializeContext& context, int unused);
    // 9: computes the value for the controller and time into `out`, the ComputedValue record of the
    // computed type; `contributions` are the per-element factors (one per bone for poses).
    virtual void ComputeValue(void* out, PlaybackController* controller, float time,
                              const float* contributions) = 0;
    // 10: the time derivative; nothing in the base.
    virtual void ComputeDerivativeValue(void* /*out*/, PlaybackController* /*controller*/, float /*time*/,
                                        const float* /*contributions*/) {}
    // 11, 12: entries of mixers; nothing (false) in the base.
    virtual void AddValue(PlaybackController* /*controller*/, Ptr<AnimationValueInterfaceBase> /*value*/,
                          const Handle<TransitionMap>& /*transitionMap*/, const float* /*contributions*/,
                          int /*unused*/) {}
    virtual bool RemoveValue(PlaybackController* /*controller*/) { return false; }
    // 13, 14
    virtual bool IsPoseValue() { return false; }
    virtual bool IsEmptyValue() { return false; }
    // 15: the value's samples (times, tangent modes, values); 0 in the base.
    virtual int GetSampleValues(float* /*times*/, int* /*tangentModes*/, void* /*values*/) { return 0; }
    // 16, 17: reflection of the most-derived class.
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    // The type code, the top byte of mFlags.
    int GetType() const { return static_cast<int>(static_cast<uint32_t>(mFlags) >> 24); }
    // Stores the low 8 bits of `code` in the top byte of mFlags; the low 24 bits are kept.
    void SetType(int code);
    // The flags, after a dirty mixer has been re-sorted.
    int32_t GetFlags() {
        if (mFlags & eMixerDirty) _SortMixer();
        return mFlags;
    }
    // Re-sorts the entries when this value is a mixer.
    void _SortMixer();

    // Blends this one value, computed at `time` under `controller` at full contribution, into `target` (an
    // object of the computed type) with `weight`, outside any mixer. A weight of 1e-6 or less, or a type
    // without a computed-value record, changes nothing.
    void GetBlindValue(void* target, float time, float weight, Ptr<PlaybackController> controller);
    // The same at the controller's effective time with the contribution it last passed to its mixers as
    // the weight; without a controller at time 0 and weight 1.
    void GetBlindValue(void* target, Ptr<PlaybackController> controller);

    // The value at `time` computed with the default contributions: the computed value when its contribution
    // reaches 0.5, otherwise `base`. Defined for the kinds that use it (String: RenderObject_MeshMaterials.cpp).
    template <class T>
    T GetBlendedValue(const T& base, float time);

    // Members "mName", "mFlags"; the six-slot table.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// A Ptr to an animated value counts nothing: its owner (an animation, a mixer entry) deletes it.
inline void PtrModifyRefCount(AnimationValueInterfaceBase*, int) {}

// An animated value computing a T.
template <class T>
class AnimatedValueInterface : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueClassDescription() override {
        return MetaClassDescription_Typed<T>::GetMetaClassDescription();
    }
    // Computes nothing: the record is left as it was.
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<AnimatedValueInterface<T>>::GetMetaClassDescription();
    }
    const void* GetMetaClassObjPointer() const override { return this; }
    // Sets the value at a time from an object of `type`; no value type does anything with it.
    virtual void SetBlindValue(void* /*value*/, const MetaClassDescription* /*type*/, float /*time*/, int /*unused*/) {}

    // The single member "Baseclass_AnimationValueInterfaceBase"; the six-slot table.
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<AnimatedValueInterface<T>>(
            d, {.mpTypedOps = MetaClassDescription_Typed<AnimatedValueInterface<T>>::GetVirtualVTable()},
            META_BASE_CLASS(AnimatedValueInterface<T>, AnimationValueInterfaceBase));
    }
};

template <class T>
struct MetaTypeName<AnimatedValueInterface<T>> {
    static constexpr auto value = MetaName{"AnimatedValueInterface<"} + MetaTypeName<T>::value + MetaName{">"};
};
