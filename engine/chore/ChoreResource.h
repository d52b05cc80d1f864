#pragma once

#include <cstdint>

#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "chore/AutoActStatus.h"
#include "containers/DCArray.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class Chore;

// One resource track of a chore: the object it plays (an animation, a sound, a line, a nested chore ...),
// the blocks of the timeline where it plays, its control animation (the curves that re-time it, fade it
// and stage it) and its property set. Owned by its chore.
class ChoreResource {
public:
    static constexpr char kMetaTypeName[] = "ChoreResource";

    // Bits of mFlags.
    enum : int32_t {
        eNoMoverValues = 0x1,     // no mover values and no agent-remapped values from animations
        eNoMouth = 0x2,           // a line plays without mouth animation
        eAgentResource = 0x10,    // the resource belongs to one agent (properties, blocking)
        eSubtitleBegin = 0x100,   // the line begins a subtitle sequence
        eSubtitleEnd = 0x200,     // the line ends one
        eNoMouthToo = 0x400,      // the older no-mouth bit
        eMirrored = 0x10000,      // the resource's controller plays mirrored
        eRelative = 0x20000,      // absolute values are filed relative ("relativeNode")
    };

    // One stretch of the timeline where the resource plays.
    struct Block {
        static constexpr auto kMetaTypeName = MetaName{"ChoreResource::Block"};
        float mStartTime = 0.0f;
        float mEndTime = 0.0f;
        bool mbLoopingBlock = false;
        float mScale = 1.0f;
        bool mbSelected = false;
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    // Names of the control values a chore reads.
    static constexpr Symbol kValueTime{"time"};
    static constexpr Symbol kValueContribution{"contribution"};
    static constexpr Symbol kValueChoreVolume{"Chore Volume"};
    static constexpr Symbol kValueChoreLanguageVolume{"Chore Language Volume"};
    static constexpr Symbol kValueChoreSfxVolume{"Chore Sfx Volume"};
    static constexpr Symbol kValueChorePitch{"Chore Pitch"};
    static constexpr Symbol kValueChoreLanguagePitch{"Chore Language Pitch"};
    static constexpr Symbol kValueChoreSfxPitch{"Chore Sfx Pitch"};
    static constexpr Symbol kValueChoreReverbWetLevel{"Chore Reverb Wet Level"};
    static constexpr Symbol kValueChoreLanguageReverbWetLevel{"Chore Language Reverb Wet Level"};
    static constexpr Symbol kValueChoreSfxReverbWetLevel{"Chore Sfx Reverb Wet Level"};
    static constexpr Symbol kValueChoreLowpassFilterCutoff{"Chore Low Pass Filter Cutoff Frequency"};
    static constexpr Symbol kValueChoreLanguageLowpassFilterCutoff{"Chore Language Low Pass Filter Cutoff Frequency"};
    static constexpr Symbol kValueChoreSfxLowpassFilterCutoff{"Chore Sfx Low Pass Filter Cutoff Frequency"};
    static constexpr Symbol kValueChoreHighpassFilterCutoff{"Chore High Pass Filter Cutoff Frequency"};
    static constexpr Symbol kValueChoreLanguageHighpassFilterCutoff{"Chore Language High Pass Filter Cutoff Frequency"};
    static constexpr Symbol kValueChoreSfxHighpassFilterCutoff{"Chore Sfx High Pass Filter Cutoff Frequency"};
    // The property holding the resource's targeted blocking space track (a KeyframedValue<unsigned long long>).
    static constexpr Symbol kPropTargetedBlockingAgentNames{"Chore Resource- Targeted Blocking Agent Names"};

    // The agent name (and resource name) with which filters of older chores said "every agent" (or
    // "every resource"). No text has been given for it: null, and no name is taken for the marker.
    static const char* const kDeprecatedClipFilterAll;

    Symbol mResName;
    float mResLength = 0.0f;
    int32_t mPriority = 0;
    Flags mFlags;
    String mResourceGroup;
    // The played object (the stored handle keeps its type).
    HandleBase mhObject;
    Animation mControlAnimation;
    DCArray<Block> mBlocks;
    bool mbNoPose = false;
    bool mbEnabled = true;
    bool mbIsAgentResource = false;
    PropertySet mResourceProperties;
    AutoActStatus mAAStatus;
    // The chore that owns the resource (not stored).
    Chore* mpChore = nullptr;

    ChoreResource() = default;
    ChoreResource(const ChoreResource&) = delete;
    ChoreResource& operator=(const ChoreResource&) = delete;

    Animation* GetControlAnimation() { return &mControlAnimation; }
    void SetPriority(int priority) { mPriority = priority; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    // Points mhObject at the named object of that type.
    void SetObject(const Symbol& name, const MetaClassDescription* type);
    // The object's type (its handle record's), or null.
    const MetaClassDescription* GetObjectDescription() const;

    // The first control value with that name and, when typeCode is not 0, that type code; null when none.
    // The control animation keeps owning it.
    Ptr<AnimationValueInterfaceBase> GetControlValue(const Symbol& name, int typeCode) const;
    // A new keyframed float without samples, named, of that type code, marked as a control value
    // (0x100000), appended to the control animation; null when no memory is left.
    Ptr<KeyframedValue<float>> CreateKeyedControllFloat(const Symbol& name, int typeCode);
    // The boolean key track of that name in the control animation (exact description match), else null.
    Ptr<KeyframedValue<bool>> GetKeyedControllBool(const Symbol& name, int typeCode) const;
    template <class T>
    Ptr<KeyframedValue<T>> CreateKeyedControllValue(const Symbol& name, int typeCode);
    template <class T>
    Ptr<KeyframedValue<T>> GetKeyedControllValue(const Symbol& name, int typeCode) const;

    // The latest block end (0 without blocks) and the latest key time of the control animation's values.
    float GetLastBlockEnd() const;
    float GetLatestControlKey();

    // Members in stored order (docs/chore.md).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

template <>
inline Ptr<KeyframedValue<float>> ChoreResource::CreateKeyedControllValue<float>(const Symbol& name, int typeCode) {
    return CreateKeyedControllFloat(name, typeCode);
}
template <>
inline Ptr<KeyframedValue<bool>> ChoreResource::GetKeyedControllValue<bool>(const Symbol& name, int typeCode) const {
    return GetKeyedControllBool(name, typeCode);
}

// Resources are owned by their chore: a Ptr counts nothing.
inline void PtrModifyRefCount(ChoreResource*, int) {}
