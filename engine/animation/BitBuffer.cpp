#include "animation/BitBuffer.h"

#include <bit>
#include <cstring>
#include <new>

namespace {

// The largest byte count whose size in bits still fits the 32-bit size.
constexpr uint32_t kMaxBytes = 0xFFFFFFFFu / 8;

uint32_t LowBits(uint32_t value, uint32_t width) { return width >= 32 ? value : value & ((1u << width) - 1u); }

uint32_t LittleEndianWord(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    return word;
}

}  // namespace

void BitBuffer::_Free() {
    if (!mbOwnsBuffer) return;
    delete[] mpBuffer;
    mpBuffer = nullptr;
    mSizeInBits = 0;
    mPosition = 0;
    mbOwnsBuffer = false;
}

void BitBuffer::SetBuffer(uint8_t* buffer, uint32_t sizeInBytes) {
    _Free();
    if (sizeInBytes > kMaxBytes) {
        mpBuffer = nullptr;
        mSizeInBits = 0;
        mbError = true;
        return;
    }
    mpBuffer = buffer;
    mSizeInBits = buffer ? sizeInBytes * 8 : 0;
    mbOwnsBuffer = false;
}

void BitBuffer::SetSizeInBits(uint32_t bits) {
    _Free();
    const uint32_t bytes = static_cast<uint32_t>((uint64_t{bits} + 7) / 8);
    mpBuffer = bytes ? new (std::nothrow) uint8_t[bytes]() : nullptr;
    if (bytes && !mpBuffer) {
        mSizeInBits = 0;
        mbError = true;
        return;
    }
    mSizeInBits = bits;
    mbOwnsBuffer = mpBuffer != nullptr;
}

void BitBuffer::SetSizeInBytes(uint32_t bytes) {
    if (bytes > kMaxBytes) {
        _Free();
        mpBuffer = nullptr;
        mSizeInBits = 0;
        mbError = true;
        return;
    }
    SetSizeInBits(bytes * 8);
}

void BitBufferWriteOffset(uint8_t* bytes, uint32_t value, uint32_t bitOffset, uint32_t width) {
    if (width > 32) return;
    uint8_t* p = bytes + bitOffset / 8;
    uint32_t k = bitOffset % 8;
    uint32_t left = width;
    // Byte by byte: keep the bits below k, put the value's next bits from k upwards.
    while (left > 0) {
        const uint32_t placed = left < 8 - k ? left : 8 - k;
        const uint8_t keep = static_cast<uint8_t>(*p & ((1u << k) - 1u));
        *p = static_cast<uint8_t>(keep | (value << k));
        value = placed >= 32 ? 0 : value >> placed;
        left -= placed;
        k = 0;
        ++p;
    }
}

void BitBuffer::WriteBits(uint32_t value, uint32_t width) {
    if (width > 32 || uint64_t{mPosition} + width > mSizeInBits) {
        mbError = true;
        return;
    }
    BitBufferWriteOffset(mpBuffer, value, mPosition, width);
    mPosition += width;
}

void BitBuffer::WriteFloat(float value) { WriteBits(std::bit_cast<uint32_t>(value), 32); }

void BitBuffer::WriteBits(BitBuffer& source) {
    if (uint64_t{mPosition} + source.mSizeInBits > mSizeInBits) {
        mbError = true;
        return;
    }
    source.mPosition = 0;
    while (source.mSizeInBits - source.mPosition >= 32) WriteBits(source.ReadBits(32), 32);
    const uint32_t rest = source.mSizeInBits % 32;
    WriteBits(source.ReadBits(rest), rest);
    if (source.mbError) mbError = true;
}

uint32_t BitBuffer::LoadWord(uint32_t index) const {
    const uint64_t first = uint64_t{index} * 4;
    const uint32_t bytes = SizeInBytes();
    if (first + 4 <= bytes) return LittleEndianWord(mpBuffer + first);
    uint32_t word = 0;
    for (uint64_t i = first; i < bytes && i < first + 4; ++i) word |= uint32_t{mpBuffer[i]} << (8 * (i - first));
    return word;
}

uint32_t BitBuffer::ReadField(uint32_t bit, uint32_t width) const {
    uint64_t end = uint64_t{bit} + width;
    uint32_t available = width;
    if (end > mSizeInBits) {
        mbError = true;
        available = bit >= mSizeInBits ? 0 : mSizeInBits - bit;
        end = uint64_t{bit} + available;
    }
    if (available == 0) return 0;
    const uint32_t index = bit / 32;
    const uint32_t offset = bit % 32;
    uint32_t value = LoadWord(index) >> offset;
    if (offset + available > 32) value |= LoadWord(index + 1) << (32 - offset);
    return LowBits(value, available);
}

uint32_t BitBuffer::ReadBits(uint32_t width) {
    if (width > 32) {
        mbError = true;
        return 0;
    }
    const uint32_t value = width ? ReadField(mPosition, width) : 0;
    mPosition += width;
    return value;
}

float BitBuffer::ReadFloat() { return std::bit_cast<float>(ReadBits(32)); }

uint32_t BitBuffer::ReadBitBlocksChecked(uint32_t startBit, uint32_t* out, const uint8_t* widths, uint32_t count) const {
    // Whole words that lie inside the stream: a field inside them is read without further checks.
    const uint32_t wholeWords = mSizeInBits / 32;
    uint32_t bit = startBit;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t width = widths[k];
        if (width == 0) {
            out[k] = 0;
            continue;
        }
        if (width > 32) {
            mbError = true;
            for (; k < count; ++k) out[k] = 0;
            return bit;
        }
        const uint32_t index = bit / 32;
        const uint32_t offset = bit % 32;
        const uint64_t end = uint64_t{bit} + width;
        if (((end - 1) >> 5) < wholeWords) {
            uint32_t value = LittleEndianWord(mpBuffer + uint64_t{index} * 4) >> offset;
            if (offset + width > 32) value |= LittleEndianWord(mpBuffer + uint64_t{index} * 4 + 4) << (32 - offset);
            out[k] = LowBits(value, width);
        } else {
            out[k] = ReadField(bit, width);
        }
        bit = static_cast<uint32_t>(end);
    }
    return bit;
}
