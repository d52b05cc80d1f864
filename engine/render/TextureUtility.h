#pragma once

#include <cstddef>
#include <cstdint>

#include "render/ZqSurfaceFormat.h"

// Mip-chain arithmetic and block conversions shared by every texture. Nothing here allocates. Sizes come
// from texture files, so every size is computed in 64 bits and a size that cannot be represented is refused
// rather than wrapped.
namespace TextureUtility {

// 1 plus the number of halvings after which both halves still hold at least one block.
int GetNumMipLevelsNeeded(ZqSurfaceFormat format, int width, int height);
// The size of level `mip`: each dimension halved `mip` times, never below 1; mip <= 0 gives the input.
void GetMipSize(int width, int height, int mip, int& mipWidth, int& mipHeight);

struct MipSizeData {
    struct Mip {
        uint16_t mWidth;
        uint16_t mHeight;
        uint16_t mBlocksWide;
        uint16_t mBlockRows;
        uint32_t mRowBytes;  // a row of 16384 four-byte texels is already 65536 bytes
        uint16_t mMipIndex;
        uint32_t mOffset;  // bytes from the start of the chain
    };
    static constexpr uint32_t kMaxMips = 16;

    ZqSurfaceFormatDesc mDesc{};
    Mip mMips[kMaxMips]{};
    uint32_t mNumMips = 0;
    uint32_t mTotalSize = 0;

    // Records each level from (width, height) down, at most maxMips (itself at most 16) of them. Blocks per
    // row are at least those of level 0 with sameWidth; block counts are rounded up to `alignment`, a power
    // of two. False, with no records, for a zero or too large size, a bad alignment, or a chain whose
    // counts or offsets do not fit the record fields.
    bool ComputeMipsData(const ZqSurfaceFormatDesc& desc, uint32_t width, uint32_t height, uint32_t maxMips,
                         bool sameWidth, uint32_t alignment);
};

// Bytes of the blocks of a width x height image with 8-byte (alpha-only) and with 16-byte blocks; the
// largest value when the count does not fit 64 bits.
uint64_t GetDXT5ABytes(uint32_t width, uint32_t height);
uint64_t GetDXT5Bytes(uint32_t width, uint32_t height);

// Each 8-byte alpha block becomes a 16-byte block with that alpha half and a zero colour half. Writes
// nothing and returns false when either buffer is too small for the image.
bool ConvertDXT5AToDXT5(void* dst, uint64_t dstSize, const void* src, uint64_t srcSize, uint32_t width,
                        uint32_t height);
// Each 16-byte block yields its 8-byte alpha half. Same refusal as above.
bool ConvertDXT5ToDXT5A(void* dst, uint64_t dstSize, const void* src, uint64_t srcSize, uint32_t width,
                        uint32_t height);

}  // namespace TextureUtility
