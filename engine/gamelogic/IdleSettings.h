#pragma once

#include <cstdint>

#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"

// Idle slots and transition styles of the idle system (gamelogic/choreplay/IdleManager.h).
struct IdleConstants {
    // 1 the background slot, 2 .. 11 idle slots 1 .. 10; other values have no defaults.
    enum SlotT : int32_t {
        eSlotBackground = 1,
        eSlotIdle1 = 2,
        eSlotIdle10 = 11,
    };
    enum TransitionStyleT : int32_t {
        eTransitionUnspecified = 1,  // take the default
        eTransitionImmediate = 2,    // switch at once, no fade
        eTransitionLinear = 3,       // linear fade
        eTransitionEase = 4,         // eased fade; the built-in default
    };
    static constexpr float kTransitionTimeUnspecified = -1.0f;
    static constexpr int32_t kPriorityUnspecified = -99999;
    static constexpr float kDefaultTransitionTime = 0.25f;
    static constexpr int32_t kDefaultBasePriority = 100;
};

// One phase's transition: its time in seconds and its style. The style is stored through
// mTransitionStyleDummy (the stored member), which SerializeAsync keeps equal to it.
class IdleTransitionSettings {
public:
    static constexpr char kMetaTypeName[] = "IdleTransitionSettings";

    float mTransitionTime = IdleConstants::kDefaultTransitionTime;
    IdleConstants::TransitionStyleT mTransitionStyle = IdleConstants::eTransitionEase;
    int32_t mTransitionStyleDummy = IdleConstants::eTransitionEase;

    // AddToPanel (does nothing), SerializeAsync (through the stored copy of the style), ObjectState (the
    // style as an int32, then the time).
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// The defaults of one slot, kept in the game preferences under the slot's key.
class IdleSlotDefaults {
public:
    static constexpr char kMetaTypeName[] = "IdleSlotDefaults";

    IdleTransitionSettings mTransitionInDefault;   // an idle starts where nothing plays
    IdleTransitionSettings mTransitionDefault;     // an idle replaces one that plays or fades
    IdleTransitionSettings mTransitionOutDefault;  // the slot stops
    int32_t mBasePriority = IdleConstants::kDefaultBasePriority;
    Symbol mSlotFriendlyName;

    // Every setting unspecified (-1.0, style 1, priority -99999); the friendly name stays.
    void SetToUninit();

    // The defaults of the slot in the game preferences (parents searched); null without preferences, for a
    // slot without a key, or when the key is missing or holds another type.
    static IdleSlotDefaults* FindDefaults(IdleConstants::SlotT slot);
    // The preference key of a slot's defaults; the empty symbol for a slot that has none.
    static Symbol GetSlotKey(IdleConstants::SlotT slot);

    // ScriptLock and ScriptUnlock do nothing, so scripts may hold these values.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
