#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "containers/ContainerInterface.h"
#include "foundation/memory/Ptr.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/PtrBaseDescription.h"

// What the type-erased array code needs to know about an element type: one small static record per
// element type, so that the algorithms below are compiled once for every DCArray.
struct DCArrayElementOps {
    uint32_t mSize;
    // No copy or destroy work: moved and copied with byte copies, destroyed by forgetting.
    bool mbPlain;
    // Builds a default element in place. The array zeroes the storage first (in its own translation
    // unit, where the compiler cannot drop the zeroing), so a type whose constructor sets nothing
    // starts zero.
    void (*mpConstruct)(void* slot);
    void (*mpCopyConstruct)(void* slot, const void* source);
    void (*mpAssign)(void* element, const void* source);
    // element = a default element built in `scratch` (zeroed storage of the element's size), which is
    // destroyed again.
    void (*mpAssignDefault)(void* element, void* scratch);
    void (*mpDestroy)(void* element);
    MetaClassDescription* (*mpGetDescription)();
    // Moves an element to another place of the array: into raw storage (the source is destroyed
    // afterwards) and onto a live element (shifting on removal and insertion). Elements that own
    // something only once (a script reference, a callback list) keep it when the array regrows or shifts,
    // whatever their copies do.
    void (*mpRelocate)(void* slot, void* source);
    void (*mpMoveAssign)(void* element, void* source);
    // Blocks of up to kDCArrayPooledBlockBytes come from the engine's shared size-class pools instead of
    // the general heap (see DCArrayPooledBlocks).
    bool mbPooledBlocks;
};

// The largest array block that an element type with pooled blocks takes from a shared pool.
inline constexpr size_t kDCArrayPooledBlockBytes = 64;

// An element type whose arrays are many and mostly short (one per entry of a large map, say) may take
// their small blocks from the shared pools: specialize this as std::true_type beside the type, before any
// array of it is used. Larger blocks still come from the general heap. Other types are unchanged.
template <class T>
struct DCArrayPooledBlocks : std::false_type {};

// The description an array hands out for its elements: the element type's own, except that every Ptr
// type shares the one description of Ptr<PtrBase>.
template <class T>
struct DCArrayElementDescription {
    static MetaClassDescription* Get() { return MetaClassDescription_Typed<T>::GetMetaClassDescription(); }
};
template <class T>
struct DCArrayElementDescription<Ptr<T>> {
    static MetaClassDescription* Get() { return PtrBase_GetMetaClassDescription(); }
};

// The stored name of a Ptr type (a container of Ptr elements names it, though every Ptr type shares one
// description).
template <class T>
struct MetaTypeName<Ptr<T>> {
    static constexpr auto value = MetaName{"Ptr<"} + MetaTypeName<T>::value + MetaName{">"};
};

template <class T>
struct DCArrayElementOpsOf {
    static void Construct(void* slot) { new (slot) T(); }
    static void CopyConstruct(void* slot, const void* source) {
        new (slot) T(*static_cast<const T*>(source));
    }
    static void Assign(void* element, const void* source) {
        *static_cast<T*>(element) = *static_cast<const T*>(source);
    }
    static void AssignDefault(void* element, void* scratch) {
        T* temporary = new (scratch) T();
        *static_cast<T*>(element) = *temporary;
        temporary->~T();
    }
    static void Destroy(void* element) { static_cast<T*>(element)->~T(); }
    static void Relocate(void* slot, void* source) {
        T* from = static_cast<T*>(source);
        new (slot) T(std::move(*from));
        from->~T();
    }
    static void MoveAssign(void* element, void* source) {
        *static_cast<T*>(element) = std::move(*static_cast<T*>(source));
    }

    static_assert(alignof(T) <= 16, "array blocks are 16-byte aligned");
    static constexpr bool kPlain = std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;
    // Pool blocks are 8-byte aligned.
    static constexpr bool kPooledBlocks = DCArrayPooledBlocks<T>::value && alignof(T) <= 8;
    static constexpr DCArrayElementOps kOps{
        sizeof(T), kPlain,         &Construct, &CopyConstruct,
        &Assign,   &AssignDefault, &Destroy,   &DCArrayElementDescription<T>::Get,
        &Relocate, &MoveAssign,    kPooledBlocks,
    };
};

// The part of every DCArray that does not depend on the element type: the fields, the algorithms
// (over an element record) and the reflection operations.
//
// Positions outside the live elements are refused: GetElement gives null, and set, remove and insert
// change nothing. A growth that cannot allocate keeps the old block and elements and reports failure.
class DCArrayBase : public ContainerInterface {
public:
    int32_t mSize = 0;
    int32_t mCapacity = 0;
    void* mpStorage = nullptr;

    // The element record of the array's element type.
    virtual const DCArrayElementOps& GetElementOps() const = 0;

    // Changes the capacity by delta (see DCArray::Resize).
    bool Resize(int delta);
    // Appends one new element and returns its address; null (array unchanged) when growth fails.
    void* PushBackElement();
    // Appends a copy of *value (copy-constructed); false (array unchanged) when growth fails. The value
    // may be one of the elements, or live inside one: on growth the copy is made in the new block before
    // the old elements are destroyed and the old block is freed.
    bool PushBackCopy(const void* value);
    // Destroys elements first .. mSize-1 and sets mSize to first.
    void Clear(int first);
    // Makes the count n: a smaller n destroys the elements past it; a larger n first reallocates to exactly
    // n slots when the capacity is smaller, then builds default elements. False (array unchanged) for a
    // negative n or when the storage cannot be had.
    bool SetSize(int n);

    // ContainerInterface answers shared by every array.
    int GetNumberOfElements() const override { return mSize; }
    String GetElementName(int index) override { return String(index); }
    void* GetElement(int index) override;
    bool DoAllocateElements(int count) override;
    void DoClearElements() override { Clear(0); }
    void DoRemoveElement(int index) override;
    void DoAddElement(int index, const void* key, void* value,
                      const MetaClassDescription* valueType) override;
    void DoSetElement(int index, const void* key, void* value,
                      const MetaClassDescription* valueType) override;

    // The operations every array type installs.
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_Equivalence(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_FromString(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ToString(void* obj, const MetaClassDescription* type,
                                               const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription* type,
                                                                const MetaMemberDescription* member,
                                                                void* userData);

    // The per-array-type records one registration fills.
    struct Registration {
        MetaMemberDescription mBase;
        MetaMemberDescription mSize;
        MetaMemberDescription mCapacity;
        MetaOperationDescription mOps[7];
    };
    static void RegisterArrayDescription(MetaClassDescription* d, Registration& records);

protected:
    DCArrayBase() = default;
    // A copy starts with no callbacks; its elements are copied by the derived array.
    DCArrayBase(const DCArrayBase&) : ContainerInterface() {}
    DCArrayBase& operator=(const DCArrayBase&) = delete;

    void CopyConstructFrom(const DCArrayElementOps& ops, const DCArrayBase& source);
    void AssignFrom(const DCArrayElementOps& ops, const DCArrayBase& source);
    void DestroyAll(const DCArrayElementOps& ops);

private:
    char* Slot(const DCArrayElementOps& ops, int index) const {
        return static_cast<char*>(mpStorage) + size_t(index) * ops.mSize;
    }
    bool Grow(const DCArrayElementOps& ops);
    // Moves the elements into a new block of newCapacity slots (0: no block) and frees the old one. With
    // `append`, a copy of *append is first built in the slot after the kept elements (there must be one),
    // while the old elements are all still alive. False (array unchanged) when allocation fails.
    bool Reallocate(const DCArrayElementOps& ops, int32_t newCapacity, const void* append);
    void ConstructZeroed(const DCArrayElementOps& ops, void* slot);
    // Builds default elements in slots first .. end-1 (storage the array owns, holding no live element).
    void ConstructDefaults(const DCArrayElementOps& ops, int first, int end);
    void DestroyRange(const DCArrayElementOps& ops, int first, int end);
};

// The engine's dynamic array of T: elements contiguous in one 16-byte-aligned block (8-byte-aligned for an
// element type with pooled blocks), with a count and a
// capacity; appending to a full array grows it by max(count, 4) slots. Reachable through
// ContainerInterface; its own editing functions run no change callbacks.
template <class T>
class DCArray : public DCArrayBase {
public:
    DCArray() = default;
    DCArray(const DCArray& other) : DCArrayBase(other) { CopyConstructFrom(Ops(), other); }
    DCArray& operator=(const DCArray& other) {
        if (this != &other) AssignFrom(Ops(), other);
        return *this;
    }
    ~DCArray() override { DestroyAll(Ops()); }

    T* GetData() { return static_cast<T*>(mpStorage); }
    const T* GetData() const { return static_cast<const T*>(mpStorage); }
    T& operator[](int index) { return GetData()[index]; }
    const T& operator[](int index) const { return GetData()[index]; }
    int GetSize() const { return mSize; }

    // Appends one default element (zeroed first) and returns it; null when the array cannot grow.
    T* Push_Back() { return static_cast<T*>(PushBackElement()); }
    // Appends a copy of value; false when the array cannot grow. The value may be one of the elements.
    bool Push_Back(const T& value) {
        if (mSize < mCapacity) {
            new (GetData() + mSize) T(value);
            ++mSize;
            return true;
        }
        return PushBackCopy(&value);
    }

    const DCArrayElementOps& GetElementOps() const override { return Ops(); }
    MetaClassDescription* GetContainerDataClassDescription() const override {
        return Ops().mpGetDescription();
    }

    // Registers the element type first, then the array's own records. An element type that holds an
    // array of itself is being built by this thread already and comes back as it is.
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        Ops().mpGetDescription();
        static Registration records;
        RegisterArrayDescription(d, records);
    }

private:
    static const DCArrayElementOps& Ops() { return DCArrayElementOpsOf<T>::kOps; }
};

template <class T>
struct MetaTypeName<DCArray<T>> {
    static constexpr auto value = MetaName{"DCArray<"} + MetaTypeName<T>::value + MetaName{">"};
};
