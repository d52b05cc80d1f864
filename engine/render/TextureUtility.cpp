#include "render/TextureUtility.h"

#include <cstring>

namespace TextureUtility {

int GetNumMipLevelsNeeded(ZqSurfaceFormat format, int width, int height) {
    const ZqSurfaceFormatDesc desc = ZqSurfaceFormat_GetDesc(format);
    int count = 1;
    int w = width / 2;
    int h = height;
    while (w >= desc.mBlockWidth) {
        h /= 2;
        if (h < desc.mBlockHeight) break;
        ++count;
        w /= 2;
    }
    return count;
}

void GetMipSize(int width, int height, int mip, int& mipWidth, int& mipHeight) {
    for (; mip > 0 && (width > 1 || height > 1); --mip) {
        width = width / 2 > 0 ? width / 2 : 1;
        height = height / 2 > 0 ? height / 2 : 1;
    }
    // The remaining halvings leave a 1 x 1 level (or a non-positive input below 1) unchanged but for the
    // floor at 1.
    if (mip > 0) {
        width = 1;
        height = 1;
    }
    mipWidth = width;
    mipHeight = height;
}

namespace {
uint64_t DivideUp(uint64_t n, uint64_t d) {
    return (n + d - 1) / d;
}
uint64_t RoundUp(uint64_t n, uint64_t alignment) {
    return (n + alignment - 1) & ~(alignment - 1);
}
}  // namespace

bool MipSizeData::ComputeMipsData(const ZqSurfaceFormatDesc& desc, uint32_t width, uint32_t height,
                                  uint32_t maxMips, bool sameWidth, uint32_t alignment) {
    mDesc = desc;
    mNumMips = 0;
    mTotalSize = 0;
    if (width == 0 || height == 0 || width > kSurfaceMaxDimension || height > kSurfaceMaxDimension)
        return false;
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return false;
    if (desc.mBlockWidth <= 0 || desc.mBlockHeight <= 0 || desc.mBitsPerBlock < 0) return false;
    if (maxMips > kMaxMips) maxMips = kMaxMips;

    const uint64_t blockWidth = static_cast<uint64_t>(desc.mBlockWidth);
    const uint64_t blockHeight = static_cast<uint64_t>(desc.mBlockHeight);
    const uint64_t bitsPerBlock = static_cast<uint64_t>(desc.mBitsPerBlock);
    const uint64_t minBlocks = sameWidth ? DivideUp(width, blockWidth) : 1;
    uint64_t w = width;
    uint64_t h = height;
    uint64_t total = 0;
    uint32_t count = 0;
    while (count < maxMips) {
        uint64_t blocksWide = DivideUp(w, blockWidth);
        if (blocksWide < minBlocks) blocksWide = minBlocks;
        blocksWide = RoundUp(blocksWide, alignment);
        const uint64_t blockRows = RoundUp(DivideUp(h, blockHeight), alignment);
        const uint64_t rowBytes = (blocksWide * bitsPerBlock + 7) / 8;
        if (blocksWide > 0xFFFF || blockRows > 0xFFFF || rowBytes > 0xFFFFFFFFu || total > 0xFFFFFFFFu) {
            mNumMips = 0;
            mTotalSize = 0;
            return false;
        }
        mMips[count] = {static_cast<uint16_t>(w),          static_cast<uint16_t>(h),
                        static_cast<uint16_t>(blocksWide), static_cast<uint16_t>(blockRows),
                        static_cast<uint32_t>(rowBytes),   static_cast<uint16_t>(count),
                        static_cast<uint32_t>(total)};
        total += rowBytes * blockRows;
        ++count;
        if (w == 1 || h == 1) break;
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    if (total > 0xFFFFFFFFu) return false;
    mNumMips = count;
    mTotalSize = static_cast<uint32_t>(total);
    return mNumMips != 0;
}

namespace {
// Bytes of the 4 x 4 blocks of an image at blockBytes each; saturates instead of wrapping (a 2^32 - 1
// square has 2^60 blocks).
uint64_t DXTBlockBytes(uint32_t width, uint32_t height, uint64_t blockBytes) {
    const uint64_t blocks = DivideUp(width, 4) * DivideUp(height, 4);
    return blocks > UINT64_MAX / blockBytes ? UINT64_MAX : blocks * blockBytes;
}
}  // namespace

uint64_t GetDXT5ABytes(uint32_t width, uint32_t height) {
    return DXTBlockBytes(width, height, 8);
}

uint64_t GetDXT5Bytes(uint32_t width, uint32_t height) {
    return DXTBlockBytes(width, height, 16);
}

bool ConvertDXT5AToDXT5(void* dst, uint64_t dstSize, const void* src, uint64_t srcSize, uint32_t width,
                        uint32_t height) {
    const uint64_t outBytes = GetDXT5Bytes(width, height);
    if (outBytes == UINT64_MAX || dstSize < outBytes || srcSize < GetDXT5ABytes(width, height)) return false;
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    for (uint64_t i = 0; i < outBytes / 16; ++i) {
        std::memcpy(out + i * 16, in + i * 8, 8);
        std::memset(out + i * 16 + 8, 0, 8);
    }
    return true;
}

bool ConvertDXT5ToDXT5A(void* dst, uint64_t dstSize, const void* src, uint64_t srcSize, uint32_t width,
                        uint32_t height) {
    const uint64_t inBytes = GetDXT5Bytes(width, height);
    if (inBytes == UINT64_MAX || srcSize < inBytes || dstSize < GetDXT5ABytes(width, height)) return false;
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    for (uint64_t i = 0; i < inBytes / 16; ++i) std::memcpy(out + i * 8, in + i * 16, 8);
    return true;
}

}  // namespace TextureUtility
