#include "render/ZqSurfaceFormat.h"

#include "render/TextureUtility.h"

ZqSurfaceFormatDesc ZqSurfaceFormat_GetDesc(ZqSurfaceFormat format) {
    switch (format) {
        case eSurface_ARGB8:
            return {1, 1, 32, 32, 4};
        case eSurface_ARGB16:
            return {1, 1, 64, 64, 8};
        case eSurface_RGB565:
        case eSurface_ARGB1555:
        case eSurface_ARGB4:
            return {1, 1, 16, 16, 2};
        case eSurface_ARGB2101010:
            return {1, 1, 32, 32, 4};
        case eSurface_R16:
            return {1, 1, 16, 16, 2};
        case eSurface_RG16:
            return {1, 1, 32, 32, 4};
        case eSurface_RGBA16:
            return {1, 1, 64, 64, 8};
        case eSurface_A8:
        case eSurface_L8:
            return {1, 1, 8, 8, 1};
        case eSurface_AL8:
        case eSurface_L16:
        case eSurface_R16F:
            return {1, 1, 16, 16, 2};
        case eSurface_RG16F:
            return {1, 1, 32, 32, 4};
        case eSurface_RGBA16F:
            return {1, 1, 64, 64, 8};
        case eSurface_R32F:
            return {1, 1, 32, 32, 4};
        case eSurface_RG32F:
            return {1, 1, 64, 64, 8};
        case eSurface_RGBA32F:
            return {1, 1, 128, 128, 16};
        case eSurface_Unnamed38:
            return {1, 1, 32, 32, 4};
        case eSurface_DepthPCF16:
            return {1, 1, 16, 16, 2};
        case eSurface_DepthPCF24:
            return {1, 1, 32, 32, 4};
        case eSurface_Depth16:
            return {1, 1, 16, 16, 2};
        case eSurface_Depth24:
        case eSurface_DepthStencil32:
            return {1, 1, 32, 32, 4};
        case eSurface_DXT1:
            return {4, 4, 64, 4, 8};
        case eSurface_DXT3:
        case eSurface_DXT5:
            return {4, 4, 128, 8, 16};
        case eSurface_DXT5A:
            return {4, 4, 64, 4, 8};
        case eSurface_DXN:
            return {4, 4, 128, 8, 16};
        case eSurface_CTX1:
            return {4, 4, 64, 4, 8};
        case eSurface_BC6:
        case eSurface_BC7:
            return {4, 4, 128, 8, 16};
        case eSurface_PVRTC2:
            return {4, 8, 64, 2, 32};
        case eSurface_PVRTC4:
            return {4, 4, 64, 4, 32};
        case eSurface_PVRTC2a:
            return {4, 8, 64, 2, 32};
        case eSurface_PVRTC4a:
            return {4, 4, 64, 4, 32};
        case eSurface_Block64_96:
            return {4, 4, 64, 4, 8};
        case eSurface_Block128_97:
        case eSurface_Block128_98:
            return {4, 4, 128, 8, 16};
        case eSurface_Block64_112:
        case eSurface_Block64_113:
        case eSurface_Block64_114:
            return {4, 4, 64, 4, 8};
        case eSurface_Block128_115:
            return {4, 4, 128, 8, 16};
        case eSurface_Unnamed128:
            return {1, 1, 32, 32, 4};
        default:
            return {1, 1, 0, 0, 1};
    }
}

bool ZqSurfaceFormat_IsCompressed(ZqSurfaceFormat format) {
    return (format >= eSurface_DXT1 && format <= eSurface_BC7) ||
           (format >= eSurface_PVRTC2 && format <= eSurface_PVRTC4a);
}

uint64_t ZqSurfaceFormat_GetSurfaceBytes(ZqTextureLayout layout, ZqSurfaceFormat format, int width,
                                         int height, int mips) {
    if (layout != eTextureLayout_2D && layout != eTextureLayout_Cube) return 0;
    if (width < 0 || height < 0 || width > kSurfaceMaxDimension || height > kSurfaceMaxDimension) return 0;
    const int needed = TextureUtility::GetNumMipLevelsNeeded(format, width, height);
    if (mips < 0 || mips > needed) return 0;
    if (mips == 0) mips = needed;
    const uint64_t bitsPerPixel = static_cast<uint32_t>(ZqSurfaceFormat_GetDesc(format).mBitsPerPixel);
    uint64_t w = static_cast<uint64_t>(width);
    uint64_t h = static_cast<uint64_t>(height);
    uint64_t total = 0;
    for (int level = 0; level < mips; ++level) {
        total += (w * bitsPerPixel * h + 7) / 8;
        if (w == 1 && h == 1) break;
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    return layout == eTextureLayout_Cube ? total * 6 : total;
}

ZqSurfaceFormatSet ZqSurfaceFormatSet::smAllFormats;
ZqSurfaceFormatSet ZqSurfaceFormatSet::smEmptyFormats;

void ZqSurfaceFormatSet::Initialize() {
    for (int i = 0; i < kWords; ++i) {
        smAllFormats.mBits[i] = 0xFFFFFFFFu;
        smEmptyFormats.mBits[i] = 0;
    }
}

namespace {
bool SurfaceFormatInSetRange(ZqSurfaceFormat format) {
    return format >= 0 && format < ZqSurfaceFormatSet::kWords * 32;
}
}  // namespace

void ZqSurfaceFormatSet::AddFormat(ZqSurfaceFormat format) {
    if (SurfaceFormatInSetRange(format)) mBits[format / 32] |= 1u << (format % 32);
}

void ZqSurfaceFormatSet::RemoveFormat(ZqSurfaceFormat format) {
    if (SurfaceFormatInSetRange(format)) mBits[format / 32] &= ~(1u << (format % 32));
}

bool ZqSurfaceFormatSet::TestFormat(ZqSurfaceFormat format) const {
    return SurfaceFormatInSetRange(format) && (mBits[format / 32] >> (format % 32) & 1u) != 0;
}
