#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/StringMask.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/address/ResourceAddress.h"

class PropertySet;
class ResourceConcreteLocation;

// A named, switchable change to the resource search graph: a list of mappings, each of which enters a
// source location as a member set of a destination logical location, under the patch set's name and
// priority. Apply adds all mappings at once, Remove takes them out again. Game data, localizations and
// the user and temporary spaces enter the graph this way.
//
// A set whose locations do not all exist yet waits in the pending list; the first Apply after they
// exist applies it and takes it off that list. Before a set changes the graph the objects loaded
// through its sources can be unloaded (Unload); afterwards the cache looks every object's location up
// again. Applied sets are recorded in the preference set (kPropResourceActiveSets: name -> priority),
// applied sticky sets in kPropResourceStickySets.
//
// Sets live from construction until Shutdown (references count use, never ownership). Everything here
// runs on the main thread; the two lists are not locked. The graph changes go through AddSet/RemoveSet,
// so lookups on other threads see each mapping either before or after it changed.
class ResourcePatchSet {
public:
    enum : uint32_t {
        ePatchSetApplied = 0x2,
        ePatchSetDynamic = 0x4,
        ePatchSetBootable = 0x8,
        ePatchSetSticky = 0x10,
    };

    // One mapping: the location named mSrcLocation enters the logical location named mDstLocation.
    struct SetData {
        static constexpr char kMetaTypeName[] = "ResourcePatchSet::SetData";
        Symbol mSrcLocation;
        Symbol mDstLocation;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // The preference keys ("Resource Active Sets": Map<Symbol,int>; "Resource Sticky Sets": Set<Symbol>).
    static const Symbol kPropResourceActiveSets;
    static const Symbol kPropResourceStickySets;

    // Appends the new set to the list of all sets.
    ResourcePatchSet();
    ResourcePatchSet(const Symbol& name, int priority);
    // Unlinks the set from both lists.
    virtual ~ResourcePatchSet();
    ResourcePatchSet(const ResourcePatchSet&) = delete;
    ResourcePatchSet& operator=(const ResourcePatchSet&) = delete;

    void SetName(const Symbol& name) { mSetName = name; }
    const Symbol& GetName() const { return mSetName; }
    // An applied set keeps the priority of its existing entries until it is removed and applied again.
    void SetPriority(int priority) { mPriority = priority; }
    int GetPriority() const { return mPriority; }
    // The flag word; writable for the creator's dynamic, bootable and sticky bits.
    uint32_t& GetFlags() { return mFlags; }
    uint32_t GetFlags() const { return mFlags; }
    bool IsApplied() const { return (mFlags & ePatchSetApplied) != 0; }
    bool IsPending() const { return mInPending; }
    const DCArray<SetData>& GetMappings() const { return mSetData; }

    // Appends the mapping {src, dst}; duplicates are kept.
    void MapLocation(const Symbol& src, const Symbol& dst);

    // Enters every mapping. True at once when already applied (nothing changes, not even the priority).
    // False when a source or destination does not exist (the set is then queued as pending, once), or
    // when unloadFirst is set, the unload failed and ignoreUnloadFailure is not set.
    bool Apply(bool unloadFirst, bool ignoreUnloadFailure);
    // Unloads the objects that the set's sources provide, in passes while a pass unloaded something.
    // False when some stayed loaded; their names are appended to `failed` when given.
    bool Unload(DCArray<Symbol>* failed);
    // Unloads, then takes every mapping out of the graph. Without `force` a failed unload changes nothing
    // and answers false. Does not test whether the set was applied.
    bool Remove(bool force, DCArray<Symbol>* failed);

    // The first source location, in mapping order, that holds the name; null when none does.
    Ptr<ResourceConcreteLocation> LocateSourceResource(const Symbol& name);
    // The name's address in that source; the empty address when none holds it.
    ResourceAddress GetSourceResourceURL(const Symbol& name);
    // Every existing source's resources; true when every one of them answered true.
    bool GetResources(Map<Symbol, ResourceAddress>& addresses, const StringMask* mask);

    // Prints the name and each mapping's destination and source to the console.
    virtual void DebugDump();

    // The first set, in creation order, with that name; null when none has it.
    static Ptr<ResourcePatchSet> FindSet(const Symbol& name);
    // Appends the pending sets in queue order.
    static void GetPendingSets(std::vector<Ptr<ResourcePatchSet>>& sets);
    // Adds the name (and a reference) of every set; the mask is not used (every caller wants all).
    static void _GetSetsImpl(Set<Symbol>& names, const StringMask* mask);
    static void _GetSetsImpl(Map<Symbol, Ptr<ResourcePatchSet>>& sets, const StringMask* mask);
    // Empties the pending list, then deletes every set whatever its count.
    static void Shutdown();

    // The preference set that receives the two keys. The engine's preferences are wired here at start-up;
    // until then (null) nothing is recorded. Not owned.
    //
    // Property sets sit on a floor above this folder, so the code that writes the keys comes with them:
    // SetPreferences is defined in reflection/properties/PatchSetPreferences.cpp and hands this folder the
    // set together with that writer (SetPreferenceRecorder), which is called after each applied or
    // removed set.
    using PreferenceRecorder = void (*)(PropertySet* preferences, const ResourcePatchSet& set, bool applied);
    static void SetPreferences(PropertySet* preferences);
    static void SetPreferenceRecorder(PropertySet* preferences, PreferenceRecorder recorder);
    static PropertySet* GetPreferences();

    // Services outside the resource layer that must look again after the graph changed: Apply calls the
    // bank maps and the disk cache, Remove the bank maps and the sound clean-up. Null members are skipped.
    // The engine installs the disk cache's update and the sound members at start-up and empties the hooks
    // at shutdown.
    struct GraphChangeHooks {
        void (*mpUpdateSoundEventBankMaps)() = nullptr;
        void (*mpCleanupInvalidSoundResources)() = nullptr;
        void (*mpUpdateDiskCache)() = nullptr;
    };
    static void SetGraphChangeHooks(const GraphChangeHooks& hooks);

    friend void PtrModifyRefCount(ResourcePatchSet* set, int delta);

private:
    void LinkAll();
    void UnlinkAll();
    void LinkPending();
    void UnlinkPending();
    void RecordApplied();
    void RecordRemoved();

    // Links of the list of all sets (creation order) and of the pending list (queue order).
    ResourcePatchSet* mpPrevAll = nullptr;
    ResourcePatchSet* mpNextAll = nullptr;
    ResourcePatchSet* mpPrevPending = nullptr;
    ResourcePatchSet* mpNextPending = nullptr;
    bool mInPending = false;
    std::atomic<int32_t> mRefCount{0};
    Symbol mSetName;
    int32_t mPriority = 0;
    uint32_t mFlags = 0;
    DCArray<SetData> mSetData;
};

// Counts use only: reaching 0 deletes nothing (sets live until Shutdown).
void PtrModifyRefCount(ResourcePatchSet* set, int delta);
