#pragma once

#include <cstdint>

// Reflection names, declared only: the registration is in BinaryBufferDescription.cpp.
class MetaClassDescription;

// An owned block of bytes. The stored form is the 32-bit size followed by the raw bytes; the stream side
// of that lives with the serializer, which builds a read on SetData(size, nullptr, 16) (a zero-filled
// block) and on Clear.
class BinaryBuffer {
public:
    static constexpr char kMetaTypeName[] = "BinaryBuffer";

    uint8_t* mpData = nullptr;  // null when empty
    int32_t mDataSize = 0;

    BinaryBuffer() = default;
    // A deep copy with alignment 16; a source of size 0 or less gives an empty buffer, a source with a
    // positive size but no data a zero-filled block.
    BinaryBuffer(const BinaryBuffer& other);
    BinaryBuffer& operator=(const BinaryBuffer& other);
    ~BinaryBuffer() { Clear(); }

    // Frees the old block; for size > 0 allocates size bytes with the given alignment and copies data
    // into them, or zero-fills them when data is null. True when a block is held afterwards; size 0 gives
    // true and an empty buffer, a negative size false and an empty buffer.
    bool SetData(int32_t size, const void* data, int32_t alignment);
    void Clear();
    void Swap(BinaryBuffer& other);
    // Fills the whole block with value (nothing when empty).
    void Memset(uint8_t value);

    // Writes mDataSize as a 32-bit integer, then the bytes. Reading frees the old block and reads the
    // size: 0 succeeds empty; a positive size that the stream still holds is read into a zero-filled
    // block (success), or skipped when that block cannot be allocated (3, the buffer empty). A negative
    // size, or one larger than what the stream holds, fails at once: nothing is allocated or skipped.
    // Member mDataSize (int32); SerializeAsync.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
