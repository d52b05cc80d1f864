#include "resource/ResourceShippedLocations.h"

#include <algorithm>
#include <vector>

#include "foundation/threads/CriticalSection.h"
#include "resource/ResourceFolderRoots.h"

namespace {

struct ShippedEntry {
    Symbol mLocation;
    int mPriority;
    uint64_t mOrder;
};

struct ShippedList {
    CriticalSection mLock;
    std::vector<ShippedEntry> mEntries;  // search order
    uint64_t mNextOrder = 0;
    ShippedList() { InitializeCriticalSection(&mLock); }
    ~ShippedList() { DeleteCriticalSection(&mLock); }
};

ShippedList& Shipped() {
    static ShippedList* list = new ShippedList();  // lives to the end of the process
    return *list;
}

}  // namespace

void ResourceShippedLocations::Add(const Symbol& locationName, int priority) {
    ShippedList& list = Shipped();
    CriticalSectionGuard guard(&list.mLock);
    auto& entries = list.mEntries;
    auto at = std::find_if(entries.begin(), entries.end(),
                           [&](const ShippedEntry& entry) { return entry.mLocation == locationName; });
    if (at != entries.end()) {
        at->mPriority = priority;
    } else {
        entries.push_back({locationName, priority, list.mNextOrder++});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const ShippedEntry& a, const ShippedEntry& b) {
        return a.mPriority != b.mPriority ? a.mPriority > b.mPriority : a.mOrder < b.mOrder;
    });
}

void ResourceShippedLocations::Remove(const Symbol& locationName) {
    ShippedList& list = Shipped();
    CriticalSectionGuard guard(&list.mLock);
    std::erase_if(list.mEntries, [&](const ShippedEntry& entry) { return entry.mLocation == locationName; });
}

void ResourceShippedLocations::Clear() {
    ShippedList& list = Shipped();
    CriticalSectionGuard guard(&list.mLock);
    list.mEntries.clear();
}

bool ResourceShippedLocations::IsShipped(const Symbol& locationName) {
    {
        ShippedList& list = Shipped();
        CriticalSectionGuard guard(&list.mLock);
        if (std::none_of(list.mEntries.begin(), list.mEntries.end(),
                         [&](const ShippedEntry& entry) { return entry.mLocation == locationName; }))
            return false;
    }
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(locationName);
    return !location || !ResourceFolderRoots::IsWritableFolder(location.get());
}

Ptr<ResourceConcreteLocation> ResourceShippedLocations::Locate(const Symbol& name) {
    std::vector<Symbol> order;
    {
        ShippedList& list = Shipped();
        CriticalSectionGuard guard(&list.mLock);
        order.reserve(list.mEntries.size());
        for (const ShippedEntry& entry : list.mEntries) order.push_back(entry.mLocation);
    }
    for (const Symbol& locationName : order) {
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(locationName);
        // A folder a script or a server writes holds no shipped file, whatever entered it.
        if (location && !ResourceFolderRoots::IsWritableFolder(location.get()) && location->HasResource(name))
            return location;
    }
    return nullptr;
}

bool ResourceShippedLocations::HoldsAsNamed(ResourceConcreteLocation& location, const String& name) {
    const String held = location.GetResourceName(Symbol(name));
    return !held.empty() && ResourceConcreteLocation::MayTakeNameHeldAs(name, held);
}

Ptr<ResourceConcreteLocation> ResourceShippedLocations::Locate(const String& name) {
    Ptr<ResourceConcreteLocation> location = Locate(Symbol(name));
    return location && HoldsAsNamed(*location, name) ? location : nullptr;
}
