// Arbitrary layouts, formats, sizes and mip counts (as a texture file would carry them) through every size
// function and both block conversions. Sizes must never wrap, records must stay inside their room and tile
// the chain, and a conversion must write only what its destination holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/TextureUtility.h"
#include "render/ZqSurfaceFormat.h"
#include "render/ZqTextureBase.h"

namespace {

struct SurfaceReader {
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;

    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | (mPos < mSize ? mData[mPos++] : 0u);
        return value;
    }
};

void CheckSizes(int32_t layout, int32_t format, int32_t width, int32_t height, int32_t mips) {
    const auto f = static_cast<ZqSurfaceFormat>(format);
    const uint64_t bytes =
        ZqSurfaceFormat_GetSurfaceBytes(static_cast<ZqTextureLayout>(layout), f, width, height, mips);
    // Never above six faces of a full chain of 128-bit texels at the largest size.
    if (bytes > 6ull * 16ull * 65535ull * 65535ull * 2ull) std::abort();
    if (bytes != 0 &&
        (width > kSurfaceMaxDimension || height > kSurfaceMaxDimension || width < 0 || height < 0))
        std::abort();

    const int needed = TextureUtility::GetNumMipLevelsNeeded(f, width, height);
    if (needed < 1 || needed > 32) std::abort();
    int w = 0, h = 0;
    TextureUtility::GetMipSize(width, height, mips, w, h);
    if (mips > 0 && (w < 1 || h < 1)) std::abort();

    ZqTextureBase::CreateParams params;
    params.mTextureLayout = layout;
    params.mSurfaceFormat = format;
    params.mWidth = static_cast<uint16_t>(width);
    params.mHeight = static_cast<uint16_t>(height);
    params.mNumMipLevels = static_cast<uint16_t>(mips);
    if (params.IsValid() && params.GetNumMipLevels() > 16) std::abort();
}

void CheckRecords(int32_t format, uint32_t width, uint32_t height, uint32_t maxMips, bool sameWidth,
                  uint32_t alignment) {
    TextureUtility::MipSizeData data;
    const bool made = data.ComputeMipsData(ZqSurfaceFormat_GetDesc(static_cast<ZqSurfaceFormat>(format)),
                                           width, height, maxMips, sameWidth, alignment);
    if (made != (data.mNumMips != 0) || data.mNumMips > TextureUtility::MipSizeData::kMaxMips) std::abort();
    uint64_t offset = 0;
    for (uint32_t i = 0; i < data.mNumMips; ++i) {
        const TextureUtility::MipSizeData::Mip& m = data.mMips[i];
        if (m.mOffset != offset || m.mMipIndex != i || m.mWidth == 0 || m.mHeight == 0) std::abort();
        offset += static_cast<uint64_t>(m.mRowBytes) * m.mBlockRows;
    }
    if (made && offset != data.mTotalSize) std::abort();
    if (!made && data.mTotalSize != 0) std::abort();
}

void CheckConversions(uint32_t width, uint32_t height, uint32_t dstRoom, const uint8_t* src, size_t srcSize) {
    dstRoom %= 4096;
    std::vector<uint8_t> dst(dstRoom + 16, 0xA5);
    const uint64_t alphaBytes = TextureUtility::GetDXT5ABytes(width, height);
    const uint64_t fullBytes = TextureUtility::GetDXT5Bytes(width, height);
    const bool toFull = TextureUtility::ConvertDXT5AToDXT5(dst.data(), dstRoom, src, srcSize, width, height);
    if (toFull != (fullBytes != UINT64_MAX && dstRoom >= fullBytes && srcSize >= alphaBytes)) std::abort();
    for (size_t i = dstRoom; i < dst.size(); ++i)
        if (dst[i] != 0xA5) std::abort();
    if (!toFull)
        for (size_t i = 0; i < dstRoom; ++i)
            if (dst[i] != 0xA5) std::abort();
    const bool toAlpha = TextureUtility::ConvertDXT5ToDXT5A(dst.data(), dstRoom, src, srcSize, width, height);
    if (toAlpha != (fullBytes != UINT64_MAX && dstRoom >= alphaBytes && srcSize >= fullBytes)) std::abort();
    for (size_t i = dstRoom; i < dst.size(); ++i)
        if (dst[i] != 0xA5) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SurfaceReader in{data, size};
    const auto layout = static_cast<int32_t>(in.Word() % 4) - 1;
    const auto format = static_cast<int32_t>(in.Word() % 200) - 8;
    const auto width = static_cast<int32_t>(in.Word());
    const auto height = static_cast<int32_t>(in.Word());
    const auto mips = static_cast<int32_t>(in.Word());
    const uint32_t maxMips = in.Word();
    const uint32_t flags = in.Word();
    const uint32_t dstRoom = in.Word();
    CheckSizes(layout, format, width, height, mips);
    CheckSizes(layout, format, width & 0x1FFFF, height & 0x1FFFF, mips & 0x1F);
    CheckRecords(format, static_cast<uint32_t>(width), static_cast<uint32_t>(height), maxMips,
                 (flags & 1) != 0, flags >> 1);
    CheckRecords(format, static_cast<uint32_t>(width) & 0x1FFFF, static_cast<uint32_t>(height) & 0x1FFFF,
                 maxMips & 0x1F, (flags & 1) != 0, 1u << ((flags >> 1) % 8));
    const size_t rest = in.mPos < size ? size - in.mPos : 0;
    CheckConversions(static_cast<uint32_t>(width), static_cast<uint32_t>(height), dstRoom, data + in.mPos,
                     rest);
    CheckConversions(static_cast<uint32_t>(width) % 64, static_cast<uint32_t>(height) % 64, dstRoom,
                     data + in.mPos, rest);
    return 0;
}
