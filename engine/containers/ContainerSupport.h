#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "containers/DCArray.h"
#include "foundation/text/String.h"
#include "reflection/MetaClassDescription.h"

class MetaStream;

// A position inside a node-based standard container (a tree or list iterator), kept without its type so
// that the container algorithms can be written once for every instantiation. The iterators of the
// standard map, set and list are one pointer wide and trivially copyable.
struct ContainerCursor {
    void* mNode = nullptr;
};

template <class It>
ContainerCursor ToCursor(It it) {
    static_assert(sizeof(It) == sizeof(void*) && std::is_trivially_copyable_v<It>,
                  "a cursor holds one node iterator");
    ContainerCursor cursor;
    std::memcpy(&cursor.mNode, &it, sizeof(It));
    return cursor;
}

template <class It>
It FromCursor(const ContainerCursor& cursor) {
    It it;
    std::memcpy(static_cast<void*>(&it), &cursor.mNode, sizeof(It));
    return it;
}

namespace ContainerSupport {

// The element type's function for `id`, else `defaultFn`.
MetaOperation ElementOperation(const MetaClassDescription* elementType, int id, MetaOperation defaultFn);

// Calls an element operation with no member description; a missing function is "not handled".
MetaOpResult CallElement(MetaOperation fn, void* element, const MetaClassDescription* elementType,
                         void* userData);

// Whether *a and *b (objects of `type`) are equivalent through the Equivalence function `fn`; a missing
// function says they are not.
bool Equivalent(MetaOperation fn, void* a, void* b, const MetaClassDescription* type);

// The registration every reflected container shares: the container flag, the base-class member
// "Baseclass_ContainerInterface" (in `base`), then `ops` installed in order from copies in `records`
// (which must outlive the description).
void RegisterContainer(MetaClassDescription* d, MetaMemberDescription& base,
                       MetaOperationDescription* records,
                       std::initializer_list<MetaOperationDescription> ops);

// *element = a copy of *value, or a default element when value is null (built in zeroed scratch storage;
// nothing changes when that cannot be allocated). An element given as its own value is left alone.
void AssignValueOrDefault(const DCArrayElementOps& ops, void* element, const void* value);

// True when a value of this type takes no bytes in a binary stream: it has no serializer of its own and
// every member it writes is written without a block and takes no bytes either (a raw pointer type, an
// empty struct).
bool StoresNothing(const MetaClassDescription* type);

// Whether `count` stored elements (or entries) can follow in a reading stream: every one of them takes
// at least one byte, so a count beyond the bytes left is damage. Checked before anything is allocated
// or inserted.
bool StoredCountFits(const MetaStream& stream, int count);

// Serializes a container's stored count; false when a read found the section used up before it (an error
// recorded): no container, not even an empty one, stands in for a count that was never stored.
bool SerializeStoredCount(MetaStream& stream, int& count);

// The largest stored count of an array whose element type takes no bytes in a stream (StoresNothing):
// such a count cannot be weighed against the bytes left, and every element it claims is allocated, so a
// larger one is damage. Elements like these read back as defaults (a raw pointer as null).
constexpr int kMaxStoredCountOfEmptyElements = 1 << 16;

// Whether `count` stored elements of `elementType` can follow in a reading stream: at most the bytes
// left for an element type that takes bytes, at most kMaxStoredCountOfEmptyElements for one that takes
// none. Arrays check it before they allocate anything.
bool StoredElementCountFits(const MetaStream& stream, int count, const MetaClassDescription* elementType);

// The text of an object through its type's ToString (23), else the default ToString (which writes
// nothing), into `out`; the result is not looked at.
void PerformToString(String* out, void* object, const MetaClassDescription* type);

// Storage for one temporary element: on the stack up to 256 bytes, else from the general heap. The
// bytes start zeroed. Get() is null when the heap block could not be allocated.
class ElementScratch {
public:
    explicit ElementScratch(uint32_t size);
    ~ElementScratch();
    ElementScratch(const ElementScratch&) = delete;
    ElementScratch& operator=(const ElementScratch&) = delete;
    void* Get() const { return mpBytes; }

private:
    alignas(16) unsigned char mLocal[256];
    void* mpBytes;
};

// Calls insert(element) with `value`, or, when it is null, with a default element built in scratch
// storage and destroyed afterwards (no call when the scratch cannot be allocated).
template <class Insert>
void InsertValueOrDefault(const DCArrayElementOps& ops, const void* value, Insert insert) {
    if (value != nullptr) {
        insert(value);
        return;
    }
    ElementScratch scratch(ops.mSize);
    if (scratch.Get() == nullptr) return;
    ops.mpConstruct(scratch.Get());
    insert(static_cast<const void*>(scratch.Get()));
    ops.mpDestroy(scratch.Get());
}

}  // namespace ContainerSupport
