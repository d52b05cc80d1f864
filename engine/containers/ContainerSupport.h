#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/String.h"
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

// True when a value of this type takes no bytes in a binary stream: it has no serializer of its own and
// every member it writes is written without a block and takes no bytes either (a raw pointer type, an
// empty struct).
bool StoresNothing(const MetaClassDescription* type);

// Whether `count` stored elements (or entries) can follow in a reading stream: every one of them takes
// at least one byte, so a count beyond the bytes left is damage. Checked before anything is allocated
// or inserted.
bool StoredCountFits(const MetaStream& stream, int count);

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

}  // namespace ContainerSupport
