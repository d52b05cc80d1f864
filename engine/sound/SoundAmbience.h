#pragma once

#include "containers/DCArray.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "reflection/MetaForward.h"
#include "sound/SoundEventName.h"

// Ambiences (".ambience"): sets of events that the audio runtime replays at random within their ranges.
class SoundAmbience {
public:
    // One event of an ambience with its ranges.
    class EventContext {
    public:
        static constexpr char kMetaTypeName[] = "SoundAmbience::EventContext";

        SoundEventName<0> mEventname;
        float mPlayChance = 100.0f;                      // percent
        TRange<float> mSilentTimeRange{10.0f, 15.0f};    // seconds of silence between plays
        TRange<float> mPlayTimeRange{10.0f, 15.0f};      // seconds of play
        TRange<float> mVolumeRangedB{0.0f, 0.0f};        // dB
        TRange<float> mVolumeFadeTimeRange{0.0f, 0.0f};  // seconds

        // Equal event GUIDs and the nine floats equal (neither less nor greater).
        bool operator==(const EventContext& other) const;
        bool operator==(const SoundEventName<0>& name) const { return mEventname.Equivalent(name); }

        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    class AmbienceDefinition : public RefCountObj_DebugPtr {
    public:
        static constexpr char kMetaTypeName[] = "SoundAmbience::AmbienceDefinition";

        DCArray<EventContext> mEvents;

        // Same count, events equal pairwise in order.
        bool operator==(const AmbienceDefinition& other) const;

        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
};

// Counted: the last release deletes the definition.
void PtrModifyRefCount(SoundAmbience::AmbienceDefinition* definition, int delta);
