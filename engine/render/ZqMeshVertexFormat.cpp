#include "render/ZqMeshVertexFormat.h"

#include <cmath>
#include <cstring>

#include "foundation/math/MathUtil.h"

namespace {

ZqMeshVertexStreamDesc sStreamDesc[kZqMeshVertexStreamCount];
uint32_t sColorStreamSet = 0;
uint32_t sTexCoordStreamSet = 0;

// Truncates toward zero after clamping: below `low` gives `low`, at or above `high` gives `high`. NaN gives 0.
int32_t ClampTruncate(float value, float low, float high) {
    if (value != value) return 0;
    if (value < low) return int32_t(low);
    if (value >= high) return int32_t(high);
    return int32_t(value);
}

template <class T>
void WriteClamped(void* dst, const float* value, int count, float scale, float low, float high) {
    T out[4];
    for (int i = 0; i < count; ++i) out[i] = T(ClampTruncate(value[i] * scale, low, high));
    std::memcpy(dst, out, sizeof(T) * size_t(count));
}

// One signed normalized component of the packed format: `positive` steps above zero, `negative` below.
int32_t PackComponent(float value, float positive, float negative) {
    if (value != value) value = 0.0f;
    if (value < -1.0f) value = -1.0f;
    if (value > 1.0f) value = 1.0f;
    return value > 0.0f ? int32_t(value * positive) : int32_t(value * negative);
}

void Reverse32(unsigned char* p) {
    unsigned char t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}

}  // namespace

void ZqMeshUtil::ConvertVertexFromFloat(void* dst, const float* value, GFXPlatformVertexFormat format) {
    switch (int(format)) {
        case 0: case 1: case 2: case 3:
            std::memcpy(dst, value, sizeof(float) * size_t(format + 1));
            break;
        case 4: case 5: {
            uint16_t half[4];
            const int count = format == 4 ? 2 : 4;
            for (int i = 0; i < count; ++i) half[i] = FloatToHalf(value[i]);
            std::memcpy(dst, half, sizeof(uint16_t) * size_t(count));
            break;
        }
        case 14: WriteClamped<int16_t>(dst, value, 2, 1.0f, -32768.0f, 32767.0f); break;
        case 15: WriteClamped<uint16_t>(dst, value, 2, 1.0f, 0.0f, 65535.0f); break;
        case 16: WriteClamped<int16_t>(dst, value, 4, 1.0f, -32768.0f, 32767.0f); break;
        case 17: WriteClamped<uint16_t>(dst, value, 4, 1.0f, 0.0f, 65535.0f); break;
        case 18: WriteClamped<int16_t>(dst, value, 2, 32767.0f, -32768.0f, 32767.0f); break;
        case 19: WriteClamped<uint16_t>(dst, value, 2, 65535.0f, 0.0f, 65535.0f); break;
        case 20: WriteClamped<int16_t>(dst, value, 4, 32767.0f, -32768.0f, 32767.0f); break;
        case 21: WriteClamped<uint16_t>(dst, value, 4, 65535.0f, 0.0f, 65535.0f); break;
        case 22: WriteClamped<int8_t>(dst, value, 4, 1.0f, -128.0f, 127.0f); break;
        case 23: WriteClamped<uint8_t>(dst, value, 4, 1.0f, 0.0f, 255.0f); break;
        case 24: WriteClamped<int8_t>(dst, value, 4, 127.0f, -128.0f, 127.0f); break;
        case 25: WriteClamped<uint8_t>(dst, value, 4, 255.0f, 0.0f, 255.0f); break;
        case 26: {
            const uint32_t x = uint32_t(PackComponent(value[0], 1023.0f, 1024.0f));
            const uint32_t y = uint32_t(PackComponent(value[1], 1023.0f, 1024.0f));
            const uint32_t z = uint32_t(PackComponent(value[2], 511.0f, 512.0f));
            const uint32_t word = (z << 22) | ((y << 11) & 0x3FF800u) | (x & 0x7FFu);
            std::memcpy(dst, &word, sizeof word);
            break;
        }
        default:  // 6-13 (32-bit integers) and unknown formats
            break;
    }
}

void ZqMeshUtil::ConvertVertexStreamFromFloat(void* dst, const float* values, unsigned count,
                                              GFXPlatformVertexFormat format, unsigned stride, unsigned offset) {
    unsigned char* out = static_cast<unsigned char*>(dst) + offset;
    for (unsigned i = 0; i < count; ++i) ConvertVertexFromFloat(out + size_t(i) * stride, values + size_t(i) * 4, format);
}

void ZqMeshUtil::EndianSwapVertex(void* data, unsigned count, GFXPlatformVertexSizeType sizeType,
                                  ZqMeshEndianType endian) {
    unsigned char* p = static_cast<unsigned char*>(data);
    if (sizeType == eGFXPlatformSize_Packed ||
        (count == 4 && sizeType == eGFXPlatformSize_8Bit && endian == eZqMeshEndian_BigWordSwapped)) {
        Reverse32(p);
    } else if (sizeType == eGFXPlatformSize_32Bit) {
        for (unsigned i = 0; i < count; ++i) Reverse32(p + size_t(i) * 4);
    } else if (sizeType == eGFXPlatformSize_16Bit) {
        for (unsigned i = 0; i < count; ++i) {
            unsigned char t = p[i * 2];
            p[i * 2] = p[i * 2 + 1];
            p[i * 2 + 1] = t;
        }
    }
}

ZqMeshEndianType ZqMeshUtil::GetEndianTypeForPlatform(int platformType) {
    constexpr int kXbox = 4;
    if (platformType == kXbox) return eZqMeshEndian_BigWordSwapped;
    if (spIsPlatformBigEndian != nullptr && spIsPlatformBigEndian(platformType)) return eZqMeshEndian_Big;
    return eZqMeshEndian_Little;
}

void ZqMeshUtil::InitializeVertexStreams() {
    struct Row {
        int mStream;
        GFXPlatformVertexAttribute mAttribute;
        uint32_t mIndex;
    };
    static constexpr Row kRows[] = {
        {0, eGFXPlatformAttribute_Position, 0},  {1, eGFXPlatformAttribute_Normal, 0},
        {2, eGFXPlatformAttribute_Tangent, 0},   {3, eGFXPlatformAttribute_BlendWeight, 0},
        {4, eGFXPlatformAttribute_BlendIndex, 0}, {5, eGFXPlatformAttribute_Normal, 1},
        {6, eGFXPlatformAttribute_TexCoord, 5},  {7, eGFXPlatformAttribute_TexCoord, 6},
        {8, eGFXPlatformAttribute_TexCoord, 4},  {20, eGFXPlatformAttribute_Color, 0},
        {21, eGFXPlatformAttribute_Color, 1},    {28, eGFXPlatformAttribute_TexCoord, 0},
        {29, eGFXPlatformAttribute_TexCoord, 1}, {30, eGFXPlatformAttribute_TexCoord, 2},
        {31, eGFXPlatformAttribute_TexCoord, 3},
    };
    for (ZqMeshVertexStreamDesc& desc : sStreamDesc) desc = ZqMeshVertexStreamDesc();
    for (const Row& row : kRows) sStreamDesc[row.mStream] = {row.mAttribute, row.mIndex};
    sColorStreamSet = (1u << 20) | (1u << 21);
    sTexCoordStreamSet = 0xF0000000u;
}

ZqMeshVertexStreamDesc ZqMeshUtil::GetVertexStreamDesc(ZqMeshVertexStream stream) {
    if (uint32_t(stream) >= uint32_t(kZqMeshVertexStreamCount)) return ZqMeshVertexStreamDesc();
    return sStreamDesc[stream];
}

uint32_t ZqMeshUtil::GetColorStreams() { return sColorStreamSet; }
uint32_t ZqMeshUtil::GetTexCoordStreams() { return sTexCoordStreamSet; }

ZqMeshVertexStream ZqMeshUtil::FindMeshVertexStream(GFXPlatformVertexAttribute attribute, unsigned index) {
    for (int s = 0; s < kZqMeshVertexStreamCount; ++s)
        if (sStreamDesc[s].mAttribute == attribute && sStreamDesc[s].mAttributeIndex == index) return s;
    return -1;
}

void ZqMeshUtil::GetPixelSizeParams(ZqMeshPixelSizeParams& params, float distance, float fieldOfView, int pixels) {
    params.mInvDistance = 1.0f / distance;
    params.mInvTanHalfFov = 1.0f / std::tan(fieldOfView * 0.5f);
    params.mPixels = float(pixels);
}

float ZqMeshUtil::GetPixelSize(float radius, const ZqMeshPixelSizeParams& params) {
    const float ratio = radius * params.mInvDistance;
    if (ratio >= 0.999f) return params.mPixels;
    return params.mPixels * (params.mInvTanHalfFov * std::tan(std::asin(ratio > 0.0f ? ratio : 0.0f)));
}

float ZqMeshUtil::GetPixelSize(float radius, float distance, float fieldOfView, int pixels) {
    const float ratio = radius / distance;
    if (ratio >= 0.999f) return float(pixels);
    return float(pixels) / std::tan(fieldOfView * 0.5f) * std::tan(std::asin(ratio > 0.0f ? ratio : 0.0f));
}
