#pragma once

#include <cstdint>
#include <type_traits>

#include "reflection/MetaClassDescription_Typed.h"

// What the type-erased plain-array code needs of one element type.
struct DArrayElementInfo {
    uint32_t mSize;
    MetaClassDescription* (*mpGetDescription)();
};

// The part of every DArray that does not depend on its element type: the fields, storage, growth and
// the reflection operations. Elements are plain data, copied byte by byte and never constructed or
// destroyed one by one. Storage is one 16-byte-aligned block.
//
// A copy of an array without elements records the source's capacity but has no block; every path that
// writes an element (append, reserve, read) allocates when there is no block, so the recorded capacity
// is never trusted as storage.
class DArrayBase {
public:
    int32_t mSize = 0;
    int32_t mCapacity = 0;
    void* mpStorage = nullptr;

    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
    // Forgets every element; the block stays.
    void Clear() { mSize = 0; }

    static MetaOpResult SerializeAsync(void* obj, const DArrayElementInfo& info, void* stream);
    static MetaOpResult SerializeMain(void* obj, const DArrayElementInfo& info, void* userData);
    static MetaOpResult ObjectState(void* obj, const DArrayElementInfo& info, void* userData);

    struct Registration {
        MetaMemberDescription mSize;
        MetaMemberDescription mCapacity;
        MetaOperationDescription mOps[3];
    };
    // Operations 74, 75 and 15, then the members mSize and mCapacity (int32).
    static void RegisterDArrayDescription(MetaClassDescription* d, Registration& records,
                                          MetaOperation serialize, MetaOperation main, MetaOperation state);

protected:
    DArrayBase() = default;
    DArrayBase(const DArrayBase&) = delete;
    DArrayBase& operator=(const DArrayBase&) = delete;
    ~DArrayBase() { FreeStorage(); }

    // Makes room for at least `capacity` elements in a block; false (array unchanged) when the block
    // cannot be allocated.
    bool ReserveBytes(int32_t capacity, uint32_t elementSize);
    // A new element slot at the end (zeroed), growing by the growth rule; null when it cannot grow.
    void* AppendSlot(uint32_t elementSize);
    // Size and capacity of the source; a block with copies of its elements only when it has elements.
    void CopyFrom(const DArrayBase& source, uint32_t elementSize);
    void FreeStorage();
};

// The plain growable array of T: a count, a capacity and one block. Appending to a full array grows it
// to twice its count, or to 8 (the recorded capacity, when larger) when it has no elements.
template <class T>
class DArray : public DArrayBase {
    static_assert(std::is_trivially_copyable_v<T>, "DArray holds plain data only");

public:
    DArray() = default;
    DArray(const DArray& other) : DArrayBase() { CopyFrom(other, sizeof(T)); }
    DArray& operator=(const DArray& other) {
        if (this != &other) {
            FreeStorage();
            CopyFrom(other, sizeof(T));
        }
        return *this;
    }
    ~DArray() = default;

    T* GetData() { return static_cast<T*>(mpStorage); }
    const T* GetData() const { return static_cast<const T*>(mpStorage); }
    T& operator[](int32_t index) { return GetData()[index]; }
    const T& operator[](int32_t index) const { return GetData()[index]; }

    // Appends one element; false (array unchanged) when the block cannot grow. The value is copied
    // before the array grows, so it may be one of the elements (whose block growing frees).
    bool Push_Back(const T& value) {
        const T copy = value;
        void* slot = AppendSlot(sizeof(T));
        if (slot == nullptr) return false;
        *static_cast<T*>(slot) = copy;
        return true;
    }
    // Makes the capacity at least `capacity`; false (array unchanged) when allocation fails.
    bool Reserve(int32_t capacity) { return ReserveBytes(capacity, sizeof(T)); }

    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static Registration records;
        RegisterDArrayDescription(d, records, &OpSerializeAsync, &OpSerializeMain, &OpObjectState);
    }

private:
    static MetaClassDescription* ElementDescription() {
        return MetaClassDescription_Typed<T>::GetMetaClassDescription();
    }
    static constexpr DArrayElementInfo kInfo{sizeof(T), &ElementDescription};
    static MetaOpResult OpSerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                         void* userData) {
        return SerializeAsync(obj, kInfo, userData);
    }
    static MetaOpResult OpSerializeMain(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                        void* userData) {
        return SerializeMain(obj, kInfo, userData);
    }
    static MetaOpResult OpObjectState(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                      void* userData) {
        return ObjectState(obj, kInfo, userData);
    }
};

template <class T>
struct MetaTypeName<DArray<T>> {
    static constexpr auto value = MetaName{"DArray<"} + MetaTypeName<T>::value + MetaName{">"};
};
