#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// A stream of bit fields of varying width: the reader of every compressed animation track and the writer
// that builds such streams.
//
// Stream bit i is bit (i mod 8), counted from the least significant, of byte (i div 8); a field of width w
// at position p holds its least significant bit at p. Reads work on little-endian 32-bit words and masks.
//
// The buffer either wraps memory it was given (SetBuffer; never freed) or owns memory it allocated
// (SetSizeInBits, SetSizeInBytes; freed when replaced, by _Free and by the destructor).
//
// Every read and write is held to the size in bits: bits past the end read as zero, a write that would pass
// the end writes nothing, and a width above 32 is refused; each of these sets the error flag, which stays
// set until ClearError. A decoder reads its whole record and then checks HasError once.
class BitBuffer {
public:
    BitBuffer() = default;
    BitBuffer(const BitBuffer&) = delete;
    BitBuffer& operator=(const BitBuffer&) = delete;
    ~BitBuffer() { _Free(); }

    // Frees an owned buffer (which resets the position), then reads and writes the given bytes; the
    // position is otherwise kept.
    void SetBuffer(uint8_t* buffer, uint32_t sizeInBytes);
    // Frees an owned buffer, then owns (bits + 7) / 8 zeroed bytes. An allocation that fails leaves an
    // empty buffer and sets the error flag.
    void SetSizeInBits(uint32_t bits);
    // Frees an owned buffer, then owns that many zeroed bytes.
    void SetSizeInBytes(uint32_t bytes);
    void SetPosition(int position) { mPosition = static_cast<uint32_t>(position); }
    // When the buffer is owned: frees it and returns to the empty state. A wrapped buffer is left alone.
    void _Free();

    // Writes the low `width` bits of value at the position and advances it; a width above 32 or a field that
    // would pass the end writes nothing, leaves the position and sets the error flag.
    void WriteBits(uint32_t value, uint32_t width);
    // Writes the bit pattern of the float (32 bits) at the position.
    void WriteFloat(float value);
    // Appends every bit of source (its size in bits) at the position; the source's position ends at its
    // size. Nothing is written (and the error flag is set) when the source does not fit.
    void WriteBits(BitBuffer& source);

    // Reads the 32-bit field at the position as a float's bit pattern; the position advances by 32.
    float ReadFloat();
    // Reads the field of `width` bits at the position; the position advances by the width.
    uint32_t ReadBits(uint32_t width);
    // Reads `count` consecutive fields from startBit, field k of widths[k] bits into out[k]; returns the bit
    // after the last field. The buffer's position is neither used nor changed. A width above 32 gives 0 for
    // that field and every later one, and returns the bit where that field began.
    uint32_t ReadBitBlocksOffset(uint32_t startBit, uint32_t* out, const uint8_t* widths, uint32_t count) const {
        // The hot path of every decoder: when the fields (at most 32 bits each) and one word after them lie in
        // whole words of the stream, each field is one 64-bit load of its word pair, a shift and a mask.
        if (uint64_t{startBit} + 32 * uint64_t{count} + 32 <= uint64_t{mSizeInBits & ~31u}) {
            uint32_t bit = startBit;
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t width = widths[k];
                if (width > 32) return ReadBitBlocksChecked(startBit, out, widths, count);
                out[k] = static_cast<uint32_t>(LoadWordPair(bit / 32) >> (bit % 32)) &
                         static_cast<uint32_t>((uint64_t{1} << width) - 1);
                bit += width;
            }
            return bit;
        }
        return ReadBitBlocksChecked(startBit, out, widths, count);
    }

    const uint8_t* GetBuffer() const { return mpBuffer; }
    uint8_t* GetBuffer() { return mpBuffer; }
    uint32_t GetSizeInBits() const { return mSizeInBits; }
    uint32_t GetPosition() const { return mPosition; }
    bool OwnsBuffer() const { return mbOwnsBuffer; }
    // True once a read passed the end, a write did not fit or a width was above 32.
    bool HasError() const { return mbError; }
    void ClearError() { mbError = false; }

private:
    // ReadBitBlocksOffset field by field, each held to the stream's size.
    uint32_t ReadBitBlocksChecked(uint32_t startBit, uint32_t* out, const uint8_t* widths, uint32_t count) const;
    // Words index and index + 1 as one little-endian 64-bit value; both must lie in the buffer.
    uint64_t LoadWordPair(uint32_t index) const {
        uint64_t pair;
        std::memcpy(&pair, mpBuffer + uint64_t{index} * 4, sizeof pair);
        if constexpr (std::endian::native == std::endian::big) pair = __builtin_bswap64(pair);
        return pair;
    }
    // The field of `width` (1 to 32) bits at `bit`; bits past the size read as zero (and flag the error).
    uint32_t ReadField(uint32_t bit, uint32_t width) const;
    // The little-endian 32-bit word `index`, with bytes past the buffer read as zero.
    uint32_t LoadWord(uint32_t index) const;
    uint32_t SizeInBytes() const { return static_cast<uint32_t>((uint64_t{mSizeInBits} + 7) / 8); }

    uint8_t* mpBuffer = nullptr;
    uint32_t mSizeInBits = 0;
    uint32_t mPosition = 0;
    bool mbOwnsBuffer = false;
    mutable bool mbError = false;
};

// Writes the low `width` bits (0 to 32) of value into bytes at bitOffset, as BitBuffer::WriteBits does,
// without a BitBuffer; the caller guarantees the bytes exist. A width above 32 writes nothing.
void BitBufferWriteOffset(uint8_t* bytes, uint32_t value, uint32_t bitOffset, uint32_t width);
