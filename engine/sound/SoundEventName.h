#pragma once

#include <cstdint>

#include "animation/AnimationMixer.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedMath.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"

// The name of an event of the sound runtime: the event's GUID as a symbol. Only the GUID is stored and
// only the GUID compares; the display name is a second, unstored name for tools and logs, and the kind says
// which sort of event the holder expects (set by SoundEventName<N>).
class SoundEventNameBase {
public:
    static constexpr char kMetaTypeName[] = "SoundEventNameBase";

    enum NameType : int32_t { eSoundEvent = 0, eSnapshot = 1, eDialogEvent = 2 };

    // The display name of a name whose GUID is empty (note the leading blank).
    static constexpr Symbol sEmptySymbol{" (empty)"};

    SoundEventNameBase() = default;
    explicit SoundEventNameBase(NameType type) : mNameType(type) {}
    explicit SoundEventNameBase(const Symbol& guid) : mEventGuid(guid) {}
    SoundEventNameBase(const Symbol& guid, NameType type) : mEventGuid(guid), mNameType(type) {}

    // The display name brought in line with the GUID: sEmptySymbol for an empty GUID; a display name of
    // its own (not empty, not the GUID, not sEmptySymbol) is kept; otherwise the sound system's display
    // name of the GUID (the GUID itself without a sound system).
    void FixupDisplayName();

    // Equal GUIDs; the display names and kinds play no part.
    bool Equivalent(const SoundEventNameBase& other) const { return mEventGuid == other.mEventGuid; }
    bool HasGuid() const { return mEventGuid.mCrc64 != 0; }

    Symbol mEventGuid;
    Symbol mEventDisplayName;
    NameType mNameType = eSoundEvent;

    // One member, mEventGuid; operation Equivalence.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(Equivalence);
};

// An event name of one kind: 0 sound events, 1 snapshots, 2 dialog events. Stored as its base alone.
template <int N>
class SoundEventName : public SoundEventNameBase {
public:
    static_assert(N >= 0 && N <= 2, "sound event names are of kind 0, 1 or 2");
    static constexpr auto kMetaTypeName = MetaName{"SoundEventName<"} + MetaValueName<N>() + MetaName{">"};

    SoundEventName() : SoundEventNameBase(static_cast<NameType>(N)) {}
    explicit SoundEventName(const Symbol& guid) : SoundEventNameBase(guid, static_cast<NameType>(N)) {}
    // The GUID and display name of any name; the kind stays N.
    explicit SoundEventName(const SoundEventNameBase& other)
        : SoundEventNameBase(other.mEventGuid, static_cast<NameType>(N)) {
        mEventDisplayName = other.mEventDisplayName;
    }

    // The base member "Baseclass_SoundEventNameBase"; operations Equivalence, CreateAnimMixer and
    // CreateComputedValue.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Animated names are picked, never blended: the nearer key on a Knot segment, the first control point of a
// spline, the default name as zero.
template <int N>
struct KeyframedValueRow<SoundEventName<N>> {
    static SoundEventName<N> Default() { return SoundEventName<N>(); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 8;  // the GUID
};
template <int N>
struct KeyframedValueMath<SoundEventName<N>> : KeyframedFirstPointMath<SoundEventName<N>> {};

// Mixing names: a group stands for its last counted name; the highest group holding at least half of the
// largest contribution wins, as for symbols.
template <int N>
struct AnimationMixerAccumulater<SoundEventName<N>>
    : AnimationMixerSelection<SoundEventName<N>, eSelectHalfOfLargest> {};
template <>
void AnimationMixer_ComputeValue<SoundEventName<0>>(AnimationMixerBase* mixer,
                                                    ComputedValue<SoundEventName<0>>* out,
                                                    const float* contributions);
template <>
void AnimationMixer_ComputeValue<SoundEventName<1>>(AnimationMixerBase* mixer,
                                                    ComputedValue<SoundEventName<1>>* out,
                                                    const float* contributions);
template <>
void AnimationMixer_ComputeValue<SoundEventName<2>>(AnimationMixerBase* mixer,
                                                    ComputedValue<SoundEventName<2>>* out,
                                                    const float* contributions);

extern template class SoundEventName<0>;
extern template class SoundEventName<1>;
extern template class SoundEventName<2>;
extern template class KeyframedValue<SoundEventName<0>>;
extern template class KeyframedValue<SoundEventName<1>>;
extern template class KeyframedValue<SoundEventName<2>>;
extern template class CompressedKeys<SoundEventName<0>>;
extern template class CompressedKeys<SoundEventName<1>>;
extern template class CompressedKeys<SoundEventName<2>>;
extern template class SingleValue<SoundEventName<0>>;
extern template class SingleValue<SoundEventName<1>>;
extern template class SingleValue<SoundEventName<2>>;
