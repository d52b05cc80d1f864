#pragma once

#include <cstdint>

// Surface formats by number, with the block geometry of each. A surface is one mip level of one face.
enum ZqSurfaceFormat : int32_t {
    eSurface_Unknown = -1,
    eSurface_ARGB8 = 0,
    eSurface_ARGB16 = 1,
    eSurface_RGB565 = 2,
    eSurface_ARGB1555 = 3,
    eSurface_ARGB4 = 4,
    eSurface_ARGB2101010 = 5,
    eSurface_R16 = 6,
    eSurface_RG16 = 7,
    eSurface_RGBA16 = 8,
    eSurface_A8 = 16,
    eSurface_L8 = 17,
    eSurface_AL8 = 18,
    eSurface_L16 = 19,
    eSurface_R16F = 32,
    eSurface_RG16F = 33,
    eSurface_RGBA16F = 34,
    eSurface_R32F = 35,
    eSurface_RG32F = 36,
    eSurface_RGBA32F = 37,
    eSurface_Unnamed38 = 38,
    eSurface_DepthPCF16 = 48,
    eSurface_DepthPCF24 = 49,
    eSurface_Depth16 = 50,
    eSurface_Depth24 = 51,
    eSurface_DepthStencil32 = 52,
    eSurface_DXT1 = 64,
    eSurface_DXT3 = 65,
    eSurface_DXT5 = 66,
    eSurface_DXT5A = 67,
    eSurface_DXN = 68,
    eSurface_CTX1 = 69,
    eSurface_BC6 = 70,
    eSurface_BC7 = 71,
    eSurface_PVRTC2 = 80,
    eSurface_PVRTC4 = 81,
    eSurface_PVRTC2a = 82,
    eSurface_PVRTC4a = 83,
    // Block formats without a name: described, never counted as compressed.
    eSurface_Block64_96 = 96,
    eSurface_Block128_97 = 97,
    eSurface_Block128_98 = 98,
    eSurface_Block64_112 = 112,
    eSurface_Block64_113 = 113,
    eSurface_Block64_114 = 114,
    eSurface_Block128_115 = 115,
    eSurface_Unnamed128 = 128,
};

enum ZqTextureLayout : int32_t {
    eTextureLayout_Unknown = -1,
    eTextureLayout_2D = 0,
    eTextureLayout_Cube = 1,
};

struct ZqSurfaceFormatDesc {
    int32_t mBlockWidth;   // texels per block
    int32_t mBlockHeight;  // texels per block
    int32_t mBitsPerBlock;
    int32_t mBitsPerPixel;
    int32_t mMinBytes;  // the smallest number of bytes a surface of the format occupies
};

// The description of a format; any value not listed is a 1 x 1 block of 0 bits with 1 minimum byte.
ZqSurfaceFormatDesc ZqSurfaceFormat_GetDesc(ZqSurfaceFormat format);
// True for the DXT, DXN, CTX1, BC6/BC7 and PVRTC rows.
bool ZqSurfaceFormat_IsCompressed(ZqSurfaceFormat format);

// The largest width or height a surface may have, and the most mip levels a chain may have.
constexpr int kSurfaceMaxDimension = 65535;
constexpr int kSurfaceMaxMipLevels = 16;

// Bytes of a mip chain of `mips` levels (0: every level the format allows), estimated from bits per pixel;
// six times that for a cube. 0 for a width or height outside 0..65535, a negative mip count or one above
// the needed count, or an unknown layout.
uint64_t ZqSurfaceFormat_GetSurfaceBytes(ZqTextureLayout layout, ZqSurfaceFormat format, int width,
                                         int height, int mips);

// A set of format values: bit (value % 32) of word (value / 32); values outside 0..159 are never members.
class ZqSurfaceFormatSet {
public:
    static constexpr int kWords = 5;
    static ZqSurfaceFormatSet smAllFormats;    // every bit set after Initialize
    static ZqSurfaceFormatSet smEmptyFormats;  // no bit set

    uint32_t mBits[kWords] = {};

    static void Initialize();
    void AddFormat(ZqSurfaceFormat format);
    void RemoveFormat(ZqSurfaceFormat format);
    bool TestFormat(ZqSurfaceFormat format) const;
};
