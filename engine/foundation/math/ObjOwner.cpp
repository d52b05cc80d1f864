#include "foundation/math/ObjOwner.h"

#include <cstddef>

void ObjOwner::FreeOwnedObjects() {
    // Destroying an object may attach or remove others: take the list first.
    while (!mEntries.empty()) {
        std::vector<Entry> entries;
        entries.swap(mEntries);
        for (Entry& e : entries) e.mDelete(e.mpObj);
    }
}

void ObjOwner::AddEntry(const Symbol& name, const void* type, void* obj, Deleter del) {
    RemoveEntry(name, type);
    mEntries.push_back(Entry{name, type, obj, del});
}

void* ObjOwner::FindEntry(const Symbol& name, const void* type) const {
    for (const Entry& e : mEntries)
        if (e.mName == name && e.mType == type) return e.mpObj;
    return nullptr;
}

void ObjOwner::RemoveEntry(const Symbol& name, const void* type) {
    for (std::size_t i = 0; i < mEntries.size(); ++i) {
        if (mEntries[i].mName == name && mEntries[i].mType == type) {
            Entry e = mEntries[i];
            mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(i));
            e.mDelete(e.mpObj);
            return;
        }
    }
}
