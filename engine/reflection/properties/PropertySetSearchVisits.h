#pragma once

#include <new>

#include "reflection/properties/PropertySet.h"

// Used by the property-set sources only.
// The sets met by one search through parents: a shared ancestor, or a cycle that arrived through files,
// is entered once. Small searches stay in the inline slots.
class PropertySet::SearchVisits {
public:
    SearchVisits() = default;
    SearchVisits(const SearchVisits&) = delete;
    SearchVisits& operator=(const SearchVisits&) = delete;
    ~SearchVisits() { delete[] mpMore; }

    // False when `set` was met before; otherwise remembers it.
    bool Enter(const PropertySet* set) {
        for (int i = 0; i < mCount; ++i)
            if (At(i) == set) return false;
        if (mCount == kInline + mMoreCapacity) {
            const int capacity = mMoreCapacity == 0 ? 16 : mMoreCapacity * 2;
            auto* more = new (std::nothrow) const PropertySet*[capacity];
            if (more == nullptr) return false;  // out of memory: search no further
            for (int i = 0; i < mMoreCapacity; ++i) more[i] = mpMore[i];
            delete[] mpMore;
            mpMore = more;
            mMoreCapacity = capacity;
        }
        if (mCount < kInline) {
            mInline[mCount] = set;
        } else {
            mpMore[mCount - kInline] = set;
        }
        ++mCount;
        return true;
    }

private:
    static constexpr int kInline = 16;
    const PropertySet* At(int i) const { return i < kInline ? mInline[i] : mpMore[i - kInline]; }

    const PropertySet* mInline[kInline];
    const PropertySet** mpMore = nullptr;
    int mCount = 0;
    int mMoreCapacity = 0;
};
