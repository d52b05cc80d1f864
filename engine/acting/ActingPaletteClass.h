#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "acting/ActingOverridablePropOwner.h"
#include "acting/ActingPalette.h"
#include "acting/ActingPaletteGroup.h"
#include "containers/DCArray.h"
#include "foundation/UID.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"

class ActingPaletteClass;
class MergeInGuideInfo;
class StyleGuide;

// Palette classes are owned by their style guide, which deletes them; the pointers to them do not count.
inline void PtrModifyRefCount(ActingPaletteClass*, int) {}

// One named acting style of a style guide: palettes sorted into palette groups, the acting values the
// palettes inherit, alternate names and the instant-change flag. The class owns its palettes and groups and
// hands out their ids from its own counter (UID::Generator); it always holds at least one group, and the
// default group cannot be removed.
class ActingPaletteClass : public UID::Generator, public UID::Owner, public ActingOverridablePropOwner {
public:
    static constexpr char kMetaTypeName[] = "ActingPaletteClass";
    // Bit of mFlags: set whenever the class is written and whenever a read succeeds.
    static constexpr int32_t eStored = 1;

    // Ends the runtime palette-class statuses of a class about to go (acting/PaletteClassStatus.cpp fills
    // it with DeleteStatusesOfClass).
    static void (*spRemoveRuntimeStatuses)(ActingPaletteClass* paletteClass);

    // --- Agents' idle slots (acting/PaletteClassStatus.h, acting/PaletteClassStatus.cpp) ---
    class PaletteClassStatus;
    class PaletteClassMonitor;
    using StatusArray = std::vector<Ptr<PaletteClassStatus>>;
    using StatusMap = std::map<String, StatusArray>;

    // The priority of an idle that replaces nothing, and the fade with which a replaced status leaves.
    static constexpr int32_t kIdlePriority = -600;
    static constexpr float msIdleTransOut = 0.01f;

    // The statuses of idle slots 1 to 4, per agent name (byte order), in creation order; the last is the
    // slot's active status. The arrays own their statuses; entries are never removed.
    static StatusMap msPaletteClassStatusMap;
    static StatusMap msPaletteClassStatusMap2;
    static StatusMap msPaletteClassStatusMap3;
    static StatusMap msPaletteClassStatusMap4;
    // The map of `slot` (1 to 4); null for any other slot.
    static StatusMap* GetStatusMap(int slot);

    // The engine's game name, which one transition-time rule reads (core/GameEngine.cpp fills it; null reads
    // as an empty name).
    using GameNameQuery = const char* (*)();
    static constinit inline GameNameQuery spGameName = nullptr;

    // The fade time between two groups (either may be null): the one group's own override when only one has
    // one, to's when both do, else the preference "Style Idle Transition Time" (0.5 when absent).
    static float GetIdleTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to);

    // Switches the agent's slot (1 to 4) to group `groupId` of `paletteClass` (-1: its default group), or
    // with a null class ends the slot's active status. False, changing nothing, when the slot is not 1 to 4,
    // when `groupId` names no group of the class, or when the slot's active status already plays that class
    // and group (fading in or active; one fading out is restarted instead).
    static bool AgentTransitionPaletteClass(int slot, const String& agentName, Handle<StyleGuide>& styleGuide,
                                            Ptr<ActingPaletteClass> paletteClass, bool flag, int groupId,
                                            int dialogInstanceId);
    // The same with an animation or chore given directly; an empty one (no name) ends the active status.
    // False, changing nothing, for a slot outside 1 to 4 and while another manual animation or chore plays
    // in the slot.
    static bool AgentTransitionPaletteClassManual(int slot, const String& agentName, AnimOrChore animOrChore,
                                                  bool flag, int dialogInstanceId);
    // The agent's newest status of the slot, in any state; false (null) when there is none or the slot is not
    // 1 to 4.
    static bool GetAgentActivePaletteClassStatus(int slot, const String& agentName, PaletteClassStatus** out);
    // Ends every status made during that dialog instance; each agent affected has its style idles switched
    // off and its ten style keys emptied. The ended statuses are deleted before it returns.
    static void TerminateActivePaletteClasses(int dialogInstanceId);
    // Sets "Style Idle", "Style Guide" ... "Style Idle5", "Style Guide5" of the set to the empty text.
    static void ClearStyles(Handle<PropertySet> agentProperties);
    // Deletes every finished status (the monitor runs it every frame); returns at once while none has finished.
    static void Update();
    // The statuses finished and not yet deleted.
    static int GetFinishedStatusCount() { return smFinishedStatuses; }
    // Deletes every status of every slot and agent (scene and engine shutdown); the keys stay.
    static void DeleteAllPaletteClassStatus();
    // Advances every status's controller by dt and steps every status once.
    static void ForceUpdateAllPaletteClassStatus(float dt);
    // DeleteAllPaletteClassStatus, then forgets the agents' entries too (the engine's shutdown, through
    // Acting::Shutdown: a restart starts with empty maps).
    static void ResetStatusMaps();
    // Deletes at once every status that plays `paletteClass`.
    static void DeleteStatusesOfClass(ActingPaletteClass* paletteClass);

    String mName{"please enter class name"};
    DCArray<Ptr<ActingPalette>> mPalettePtrs;
    DCArray<Ptr<ActingPaletteGroup>> mPaletteGroupPtrs;
    DCArray<String> mAlternateNames;
    int32_t mDefaultPaletteGroupID = UID::Generator::UninitUID();
    int32_t mRandomPaletteGroupID = UID::Generator::UninitUID();
    Flags mFlags;
    bool mInstantChange = false;

    // The class with one group "Default", its default.
    ActingPaletteClass();
    // Copies of every group and palette with their ids; the palettes' values inherit from this class's.
    ActingPaletteClass(const ActingPaletteClass& other);
    // A copy of `other` (as the copy constructor makes it) takes this class's place; what this class held goes.
    ActingPaletteClass& operator=(const ActingPaletteClass& other);
    // Ends the class's runtime statuses, then deletes its palettes and groups.
    ~ActingPaletteClass() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    // Hides the id generator's non-const one on purpose: a call on the class answers the class itself
    // (clang warns of the hiding).
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    const void* GetMetaClassObjPointer() const override { return this; }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

    // A group named `name`; an empty name gives "New Group <n>" with the first n from 1 that no group's name
    // matches ignoring case.
    ActingPaletteGroup* AddActingPaletteGroup(const String& name);
    // Refused for the default group. Otherwise the group's palettes are deleted (deletePalettes) or moved to
    // the default group, then the group goes.
    void RemoveActingPaletteGroup(int32_t id, bool deletePalettes);
    ActingPaletteGroup* FindActingPaletteGroup(int32_t id) const;
    ActingPaletteGroup* FindActingPaletteGroup(const String& name) const;
    // The default group, else the first; null for a class without groups.
    ActingPaletteGroup* GetDefaultActingPaletteGroup() const;
    bool SetDefaultActingPaletteGroup(int32_t id);
    // A group drawn by weight from the engine's random generator; while `keep` is true the first draw's group
    // is returned again, and a call with false returns it once more and forgets it.
    ActingPaletteGroup* GetRandomActingPaletteGroup(bool keep);

    // A palette in the default group, with the next id, whose values inherit from this class's.
    ActingPalette* AddPalette();
    void RemovePalette(int32_t id);
    void RemoveAllPalettes();
    ActingPalette* FindPalette(int32_t id) const;
    DCArray<Ptr<ActingPalette>>& GetPalettes() { return mPalettePtrs; }
    // The palettes of group `groupId`, in order; `out` does not own them.
    void GetPalettes(DCArray<Ptr<ActingPalette>>& out, int32_t groupId) const;
    DCArray<String>& GetAlternateNames() { return mAlternateNames; }
    const DCArray<String>& GetAlternateNames() const { return mAlternateNames; }
    bool HasNonEmptyPalette() const;

    // Copies this class into `target` (of another style guide whose ids `guideIds` hands out): values, groups
    // and palettes with their ids, counter, default group, names; the target gets a fresh id.
    void DuplicateSelf(ActingPaletteClass& target, UID::Generator& guideIds, Handle<PropertySet> props,
                       const MergeInGuideInfo* mergeInfo) const;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // The class members, the palettes and the groups, then the repairs of inconsistent data. A read goes into
    // a fresh class that replaces this one's contents only when it succeeds.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);
    META_DECLARE_OPERATION(LoadDependentResources);

    // The least bytes one stored palette takes, for the count check of a read.
    static constexpr uint32_t kMinStoredPaletteBytes = 16;

private:
    static int smFinishedStatuses;
    void DeleteGroups();
    void SwapContents(ActingPaletteClass& other);
    MetaOpResult ReadOrWrite(MetaStream& stream, const MetaClassDescription* type, const MetaMemberDescription* member);
};

namespace ActingPaletteClassHelper {
// A group with the defaults, the class's next id, weight 1 and `name`, appended to the class.
ActingPaletteGroup* CreatePaletteGroup(ActingPaletteClass* paletteClass, const String& name);
// The group "Default", made the class's default.
ActingPaletteGroup* CreateDefaultPaletteGroup(ActingPaletteClass* paletteClass);
}  // namespace ActingPaletteClassHelper

// Runs LoadDependentResources (13) on `object`; on failure prints "\"<name>\": Failed to load all dependant
// resources." when the object's name can be had.
template <class T>
MetaOpResult PerformMeta_LoadDependantResources(T* object);
