#pragma once

#include <cstdint>
#include <cstring>

#include "reflection/MetaForward.h"

// The typed value holder of a property-set key: a type description and 12 bytes of storage. A value of at
// most 12 bytes lives in the storage; a larger one lives in a heap block of its class size, whose address the
// storage then holds. Empty when the type is null.
class PropertyValue {
public:
    static constexpr char kMetaTypeName[] = "PropertyValue";
    static constexpr uint32_t kInPlaceSize = 12;

    PropertyValue() = default;
    PropertyValue(const PropertyValue& other);
    PropertyValue& operator=(const PropertyValue& other);
    ~PropertyValue() { ClearData(); }

    // Destroys the held value, frees its heap block, and leaves the holder empty. Nothing on an empty holder.
    void ClearData();
    // Replaces the value with a copy of `src` (or a default value when `src` is null) of type `type`, which
    // must not be null. `src` may point into the value held now: it is copied aside before the old value
    // goes. True; false only when the heap block for a large value cannot be had (the holder is then
    // empty, or unchanged when the source could not be copied aside).
    bool SetData(const void* src, const MetaClassDescription* type);

    const MetaClassDescription* GetType() const { return mpDataDescription; }
    bool IsEmpty() const { return mpDataDescription == nullptr; }
    bool IsInPlace() const;
    // The held value, or null when empty.
    void* GetDataPtr() {
        if (mpDataDescription == nullptr) return nullptr;
        if (!mbOnHeap) return mStorage;
        void* heap;
        std::memcpy(&heap, mStorage, sizeof heap);
        return heap;
    }
    const void* GetDataPtr() const { return const_cast<PropertyValue*>(this)->GetDataPtr(); }
    // The held value when it lives in place, else null (empty, or in a heap block).
    void* GetInPlaceData() { return mpDataDescription != nullptr && !mbOnHeap ? mStorage : nullptr; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

private:
    const MetaClassDescription* mpDataDescription = nullptr;
    alignas(8) unsigned char mStorage[kInPlaceSize] = {};
    // The value lives in a heap block whose address the storage holds (its class is over 12 bytes).
    bool mbOnHeap = false;
};
