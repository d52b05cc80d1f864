#include "foundation/math/ObjOwner.h"

#include <new>

#include "foundation/memory/GPool.h"

namespace {

GPool* EntryPool() {
    static GPool* const pool = GPool::GetGlobalGPoolForSize(static_cast<int>(sizeof(ObjOwner::ObjDataEntry)));
    return pool;
}

}  // namespace

ObjOwner::~ObjOwner() { FreeOwnedObjects(); }

void* ObjOwner::AddObjDataBlind(void* object, const Symbol& name, const MetaClassDescription* type) {
    void* block = EntryPool()->Alloc(sizeof(ObjDataEntry), "ObjData");
    if (block == nullptr) return object;
    auto* entry = new (block) ObjDataEntry{mpNewest, nullptr, name, type, object};
    if (mpNewest != nullptr)
        mpNewest->mpNewer = entry;
    else
        mpOldest = entry;
    mpNewest = entry;
    ++mCount;
    return object;
}

void* ObjOwner::FindObjDataBlind(const Symbol& name, const MetaClassDescription* type) const {
    for (const ObjDataEntry* e = mpOldest; e != nullptr; e = e->mpNewer)
        if (e->mpType == type && e->mName == name) return e->mpObject;
    return nullptr;
}

void* ObjOwner::RemoveObjDataBlind(const Symbol& name, const MetaClassDescription* type) {
    for (ObjDataEntry* e = mpOldest; e != nullptr; e = e->mpNewer) {
        if (e->mpType != type || !(e->mName == name)) continue;
        if (e->mpOlder != nullptr)
            e->mpOlder->mpNewer = e->mpNewer;
        else
            mpOldest = e->mpNewer;
        if (e->mpNewer != nullptr)
            e->mpNewer->mpOlder = e->mpOlder;
        else
            mpNewest = e->mpOlder;
        --mCount;
        void* object = e->mpObject;
        e->~ObjDataEntry();
        EntryPool()->Free(e);
        return object;
    }
    return nullptr;
}

void ObjOwner::FreeOwnedObjects() {
    while (mCount > 0 && mpNewest != nullptr) {
        ObjDataEntry* entry = mpNewest;
        mpNewest = entry->mpOlder;
        if (mpNewest != nullptr)
            mpNewest->mpNewer = nullptr;
        else
            mpOldest = nullptr;
        --mCount;
        // Unlinked first: the destructor may attach (or look up) objects of this owner.
        if (entry->mpObject != nullptr && spDeleteObject != nullptr) spDeleteObject(entry->mpType, entry->mpObject);
        entry->~ObjDataEntry();
        EntryPool()->Free(entry);
    }
}
