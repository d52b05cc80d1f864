#include "mesh/VertexCompress.h"

#include <cmath>
#include <cstring>

#include "animation/BitBuffer.h"
#include "foundation/math/MathUtil.h"

namespace {

uint32_t VertexKeyCodeMask(int n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u; }

void VertexKeyWriteVertex(char* dst, const float* v) { std::memcpy(dst, v, 3 * sizeof(float)); }
void VertexKeyReadVertex(const char* src, float* v) { std::memcpy(v, src, 3 * sizeof(float)); }

// The stream header: the width of range codes, the widths of the block's width fields (two or three) and of
// its vertex count, and the range bounds.
struct VertexKeyKeyHeader {
    uint32_t mRangeWidth = 0;
    uint32_t mWidthFields[3] = {0, 0, 0};
    uint32_t mCountWidth = 0;
    float mMin = 0.0f;
    float mMax = 0.0f;
};

// One block: its range, its code widths and its vertex count.
struct VertexKeyKeyBlock {
    float mRange = 0.0f;
    int mWidths[3] = {0, 0, 0};
    int mCount = 0;
};

// Reads keys of one form, failing on every fault the decoders refuse.
class VertexKeyKeyReader {
public:
    VertexKeyKeyReader(BitBuffer& bits, int components) : mBits(bits), mComponents(components) {}

    bool ReadHeader() {
        mHeader.mRangeWidth = mBits.ReadBits(4);
        for (int c = 0; c < mComponents; ++c) mHeader.mWidthFields[c] = mBits.ReadBits(3);
        mHeader.mCountWidth = mBits.ReadBits(4);
        mHeader.mMin = mBits.ReadFloat();
        mHeader.mMax = mBits.ReadFloat();
        return !mBits.HasError();
    }

    // The next block; false at the end of the stream, for a width above 32, and when this block and the one
    // before it hold no vertex.
    bool ReadBlock(VertexKeyKeyBlock& block) {
        if (mBits.ReadBits(1) != 0) {
            const uint32_t code = mBits.ReadBits(mHeader.mRangeWidth);
            block.mRange = DecompressBounds(code, int(mHeader.mRangeWidth), mHeader.mMin, mHeader.mMax);
        } else {
            block.mRange = mBits.ReadFloat();
        }
        for (int c = 0; c < mComponents; ++c) {
            block.mWidths[c] = int(mBits.ReadBits(mHeader.mWidthFields[c]));
            if (block.mWidths[c] > 32) return false;
        }
        block.mCount = int(mBits.ReadBits(mHeader.mCountWidth));
        if (mBits.HasError()) return false;
        if (block.mCount <= 0) {
            if (++mEmptyBlocks >= 2) return false;
        } else {
            mEmptyBlocks = 0;
        }
        return true;
    }

    float Delta(const VertexKeyKeyBlock& block, int c) {
        const int width = block.mWidths[c];
        return width > 0 ? VertexDeltaValue(mBits.ReadBits(uint32_t(width)), width, block.mRange) : 0.0f;
    }
    bool Ok() const { return !mBits.HasError(); }

private:
    BitBuffer& mBits;
    int mComponents;
    VertexKeyKeyHeader mHeader;
    int mEmptyBlocks = 0;
};

// Writes the vertices a failed decoder did not reach: the base vertex, or zero without a base.
int VertexKeyFillRest(char* dst, const char* base, int from, int count, int stride, int baseStride) {
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    for (int i = from; i < count; ++i) {
        if (base != nullptr) {
            float v[3];
            VertexKeyReadVertex(base + int64_t(i) * baseStride, v);
            VertexKeyWriteVertex(dst + int64_t(i) * stride, v);
        } else {
            VertexKeyWriteVertex(dst + int64_t(i) * stride, zero);
        }
    }
    return 0;
}

void VertexKeyNormalize(float* v) {
    const float length2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (length2 >= 1e-20f) {
        const float length = std::sqrt(length2);
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

}  // namespace

float VertexDeltaValue(uint32_t code, int n, float r) {
    if (n <= 0) return 0.0f;
    const uint32_t mask = VertexKeyCodeMask(n);
    const float q = float(code & mask) / float(mask);
    return q * (2.0f * r) - r;
}

float DecompressBounds(uint32_t code, int n, float min, float max) {
    if (n <= 0) return min;
    const uint32_t mask = VertexKeyCodeMask(n);
    const uint32_t c = code & mask;
    if (c == mask) return max;
    if (c == 0) return min;
    const float t = float(c) * (max - min) / float(mask);
    const float value = t >= 0.0f ? min + t : min;
    return value >= max ? max : value;
}

uint32_t CompressBounds(float value, int n, float min, float max) {
    if (n <= 0) return 0;
    const uint32_t mask = VertexKeyCodeMask(n);
    const float span = max - min;
    const float estimate = (span != 0.0f ? (value - min) / span : 0.0f) * float(mask);
    uint32_t code;
    if (!(estimate > 0.0f))
        code = 0;
    else if (estimate >= float(mask))
        code = mask;
    else
        code = uint32_t(estimate);
    while (code < mask && min + float(code) * span / float(mask) < value) ++code;
    return code;
}

Vector3 DecompressDelta(const Vector3I& codes, const int* bits, float r) {
    return Vector3(VertexDeltaValue(uint32_t(codes.x), bits[0], r), VertexDeltaValue(uint32_t(codes.y), bits[1], r),
                   VertexDeltaValue(uint32_t(codes.z), bits[2], r));
}

Vector2 DecompressDelta(const Vector2I& codes, const int* bits, float r) {
    return Vector2(VertexDeltaValue(uint32_t(codes.x), bits[0], r), VertexDeltaValue(uint32_t(codes.y), bits[1], r));
}

int VertexDecompressPosition(char* dst, int count, int stride, BitBuffer& bits) {
    VertexKeyKeyReader reader(bits, 3);
    if (!reader.ReadHeader()) return VertexKeyFillRest(dst, nullptr, 0, count, stride, 0);
    if (count <= 0) return 1;
    float p[3] = {0.0f, 0.0f, 0.0f};
    int written = 0;
    VertexKeyKeyBlock block;
    while (written < count) {
        if (!reader.ReadBlock(block)) return VertexKeyFillRest(dst, nullptr, written, count, stride, 0);
        for (int i = 0; i < block.mCount && written < count; ++i) {
            if (bits.ReadBits(1) == 0)
                for (int c = 0; c < 3; ++c) p[c] += reader.Delta(block, c);
            if (!reader.Ok()) return VertexKeyFillRest(dst, nullptr, written, count, stride, 0);
            VertexKeyWriteVertex(dst + int64_t(written++) * stride, p);
        }
    }
    return 1;
}

int VertexDecompressPositionRelative(char* dst, const char* base, int count, int stride, int baseStride,
                                     BitBuffer& bits) {
    VertexKeyKeyReader reader(bits, 3);
    if (!reader.ReadHeader()) return VertexKeyFillRest(dst, base, 0, count, stride, baseStride);
    if (count <= 0) return 1;
    float o[3] = {0.0f, 0.0f, 0.0f};
    float q[3] = {0.0f, 0.0f, 0.0f};
    int written = 0;
    VertexKeyKeyBlock block;
    while (written < count) {
        if (!reader.ReadBlock(block)) return VertexKeyFillRest(dst, base, written, count, stride, baseStride);
        for (int i = 0; i < block.mCount && written < count; ++i) {
            float b[3];
            VertexKeyReadVertex(base + int64_t(written) * baseStride, b);
            const float dx = b[0] - q[0], dy = b[1] - q[1], dz = b[2] - q[2];
            if (dx * dx + dy * dy + dz * dz >= 1e-8f) {
                for (int c = 0; c < 3; ++c) {
                    q[c] = b[c];
                    o[c] = b[c] + reader.Delta(block, c);
                }
                if (!reader.Ok()) return VertexKeyFillRest(dst, base, written, count, stride, baseStride);
            }
            VertexKeyWriteVertex(dst + int64_t(written++) * stride, o);
        }
    }
    return 1;
}

int VertexDecompressNormal(char* dst, int count, int stride, BitBuffer& bits) {
    VertexKeyKeyReader reader(bits, 2);
    if (!reader.ReadHeader()) return VertexKeyFillRest(dst, nullptr, 0, count, stride, 0);
    float a = 0.0f, b = 0.0f;
    int written = 0;
    VertexKeyKeyBlock block;
    while (written < count) {
        if (!reader.ReadBlock(block)) return VertexKeyFillRest(dst, nullptr, written, count, stride, 0);
        for (int i = 0; i < block.mCount && written < count; ++i) {
            a += reader.Delta(block, 0);
            b += reader.Delta(block, 1);
            if (!reader.Ok()) return VertexKeyFillRest(dst, nullptr, written, count, stride, 0);
            const Vector3 n = SphericalToNormal(Vector2(a, b));
            const float v[3] = {n.x, n.y, n.z};
            VertexKeyWriteVertex(dst + int64_t(written++) * stride, v);
        }
    }
    return 1;
}

int VertexDecompressNormalRelative(char* dst, const char* base, int count, int stride, int baseStride, BitBuffer& bits) {
    VertexKeyKeyReader reader(bits, 3);
    if (!reader.ReadHeader()) return VertexKeyFillRest(dst, base, 0, count, stride, baseStride);
    if (count <= 0) return 1;
    int written = 0;
    VertexKeyKeyBlock block;
    while (written < count) {
        if (!reader.ReadBlock(block)) return VertexKeyFillRest(dst, base, written, count, stride, baseStride);
        for (int i = 0; i < block.mCount && written < count; ++i) {
            float v[3];
            VertexKeyReadVertex(base + int64_t(written) * baseStride, v);
            for (int c = 0; c < 3; ++c) v[c] += reader.Delta(block, c);
            if (!reader.Ok()) return VertexKeyFillRest(dst, base, written, count, stride, baseStride);
            VertexKeyNormalize(v);
            VertexKeyWriteVertex(dst + int64_t(written++) * stride, v);
        }
    }
    return 1;
}
