// Decodes arbitrary bytes as a compressed vertex key: the first byte picks the form (its low two bits) and the
// second the vertex count, the rest is the bit stream. Endless empty blocks, code widths above 32 and short
// streams must end with a failure and every vertex written, never a crash or a hang.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "animation/BitBuffer.h"
#include "mesh/VertexCompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int form = data[0] & 3;
    const int count = data[1];
    std::vector<uint8_t> bytes(data + 2, data + size);
    BitBuffer bits;
    bits.SetBuffer(bytes.data(), uint32_t(bytes.size()));
    std::vector<float> base(size_t(count) * 3 + 3);
    for (size_t i = 0; i < base.size(); ++i) base[i] = float(i % 5) - 2.0f;
    // One spare vertex after the output shows that no decoder writes past `count`.
    std::vector<float> out(size_t(count) * 3 + 3, 0.0f);
    const float sentinel = 12345.0f;
    out[out.size() - 3] = sentinel;
    char* dst = reinterpret_cast<char*>(out.data());
    const char* b = reinterpret_cast<const char*>(base.data());
    int result = -1;
    switch (form) {
        case 0: result = VertexDecompressPosition(dst, count, 12, bits); break;
        case 1: result = VertexDecompressPositionRelative(dst, b, count, 12, 12, bits); break;
        case 2: result = VertexDecompressNormal(dst, count, 12, bits); break;
        default: result = VertexDecompressNormalRelative(dst, b, count, 12, 12, bits); break;
    }
    Check(result == 0 || result == 1);
    Check(out[out.size() - 3] == sentinel);
    Check(bits.GetPosition() <= bits.GetSizeInBits() + 512);
    return 0;
}
