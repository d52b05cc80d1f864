#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/memory/Ptr.h"
#include "foundation/threads/EpochReclaim.h"
#include "foundation/text/String.h"
#include "foundation/text/StringMask.h"
#include "foundation/text/Symbol.h"
#include "resource/address/ResourceAddress.h"

class ResourceLogicalLocation;
class ResourceConcreteLocation;

// Location counts mark use, never ownership: they only add the delta. Locations are deleted explicitly,
// all of them by ResourceLogicalLocation::Shutdown.
void PtrModifyRefCount(ResourceLogicalLocation* location, int delta);
void PtrModifyRefCount(ResourceConcreteLocation* location, int delta);

// A named node of the resource search graph. It holds no resources itself, only an ordered list of member
// locations, each entered under a set name and a priority; every question (which location holds this
// name, which names exist) goes to the members in order: highest priority first, equal priorities in the
// order they were added, depth first. Concrete locations (folders, archives, bundles) derive from it and
// add resources of their own.
//
// Every location is in one process-wide list from construction to destruction; Shutdown deletes them all.
//
// Locking: one lock (locationCriticalSection) serializes the changes of the member lists of all locations.
// A member list is an immutable snapshot: a change builds a new one, swaps it in and retires the old one
// (EpochReclaim), which is freed once no read section that could have loaded it is open. Lookups and
// enumerations read the current list inside a read section: no lock, no reference counts, nothing written
// that another thread writes; an entry removed meanwhile stays valid until the lookup ends.
// Activate and Deactivate hold the location lock while they call the members.
class ResourceLogicalLocation {
public:
    static constexpr char kMetaTypeName[] = "ResourceLogicalLocation";

    // One member entry, held by the location's entry list.
    class SetInfo : public RefCountObj_DebugPtr {
    public:
        Symbol mSetName;
        int32_t mPriority = 0;
        Ptr<ResourceLogicalLocation> mpLocation;
    };

    explicit ResourceLogicalLocation(const Symbol& name);
    virtual ~ResourceLogicalLocation();
    ResourceLogicalLocation(const ResourceLogicalLocation&) = delete;
    ResourceLogicalLocation& operator=(const ResourceLogicalLocation&) = delete;

    // Call the same operation on every member in order, holding the location lock. Only archives act on
    // them themselves.
    virtual void Activate();
    virtual void Deactivate();
    // False for every kind but archives.
    virtual bool IsActive();

    // Collect from every member in order with the same container and mask (null: every name). True only
    // when every member answered true; every member is asked even after one failed. A location without
    // members answers true and adds nothing. The map forms keep a key that is already present, so the
    // highest-priority holder of a name supplies its value.
    virtual bool GetResources(Set<Symbol>& names, const StringMask* mask);
    virtual bool GetResources(Map<Symbol, Ptr<ResourceConcreteLocation>>& holders, const StringMask* mask);
    virtual bool GetResources(Map<Symbol, ResourceAddress>& addresses, const StringMask* mask);
    virtual bool GetResourceNames(Set<String>& names, const StringMask* mask);
    // The full address of the name in the concrete location that holds it; the empty address when none does.
    virtual ResourceAddress LocateResourceAddress(const Symbol& name);
    // The first concrete location, depth first in member order, that holds the name; null when none does.
    virtual Ptr<ResourceConcreteLocation> LocateResource(const Symbol& name);
    // The same search passing over every holder the filter refuses (a later member, or a location's own
    // resources after its members, may still answer).
    using HolderFilter = bool (*)(ResourceConcreteLocation* holder);
    virtual Ptr<ResourceConcreteLocation> LocateResourceWhere(const Symbol& name, HolderFilter accept);

    // Enters a member under a set name and priority, after the members of the same priority. The entry
    // holds a reference to the member. A null member is refused, and so is a member that would close a
    // loop: this location itself, or one that reaches this location through its own members.
    void AddSet(const Symbol& setName, int priority, const Ptr<ResourceLogicalLocation>& location);
    // Whether the target is this location or a member of it, at any depth.
    bool Reaches(const ResourceLogicalLocation* target) const;
    // Removes the first entry, in member order, with that set name and member; at most one entry goes.
    void RemoveSet(const Symbol& setName, const Ptr<ResourceLogicalLocation>& location);
    void ClearSets();
    // For each entry in order: the member's name, the set name and the priority, appended one per array.
    void GetLocationStack(DCArray<Symbol>& locations, DCArray<Symbol>& sets, DCArray<int>& priorities);
    // The number of member entries.
    int GetSetCount() const { return mSetCount.load(std::memory_order_acquire); }

    const Symbol& GetName() const { return mName; }

    // The most recently created location with that name (concrete ones included), or null.
    static Ptr<ResourceLogicalLocation> Find(const Symbol& name);
    // Adds the name of every location.
    static void GetAll(Set<Symbol>& names);
    // Clears the members of every location, then deletes every location, newest first.
    static void Shutdown();

    friend void PtrModifyRefCount(ResourceLogicalLocation* location, int delta);

    // An immutable snapshot of the member entries (defined where the lists are built).
    struct SetList;

protected:
    // True when the location has member entries.
    bool HasSets() const { return mpSets.load(std::memory_order_relaxed) != nullptr; }
    // Asks the members in order and answers the first holder (null when none holds the name); `found`
    // must be null on entry.
    void LocateInSets(const Symbol& name, Ptr<ResourceConcreteLocation>& found);
    void LocateInSetsWhere(const Symbol& name, HolderFilter accept, Ptr<ResourceConcreteLocation>& found);

private:
    void ReplaceSets(std::vector<Ptr<SetInfo>> entries);

    // Links of the process-wide list of logical locations.
    ResourceLogicalLocation* mpPrevLocation = nullptr;
    ResourceLogicalLocation* mpNextLocation = nullptr;
    Symbol mName;
    // What lookups read: replaced with the entries, read inside a read section (null when there are no
    // members). mSetCount mirrors the size. Kept on the object's first cache line, beside the virtual
    // table pointer, so a lookup passing through a member touches one line of it.
    std::atomic<SetList*> mpSets{nullptr};
    std::atomic<int32_t> mSetCount{0};
    // The entries, changed only under the location lock; each holds a reference to its member.
    std::vector<Ptr<SetInfo>> mEntries;
    // Moved by Ptr copies (writers, Find): past the fields lookups read.
    std::atomic<int32_t> mRefCount{0};
};

void PtrModifyRefCount(ResourceLogicalLocation::SetInfo* entry, int delta);
