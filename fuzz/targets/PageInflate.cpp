// Inflates arbitrary bytes as a page: the first two bytes give the expected page size (little-endian),
// the rest is the raw DEFLATE stream. A page that decodes must compress and decode again to the same
// bytes, and where zlib's raw inflate also decodes it, to the bytes zlib gives; anything else must be
// refused cleanly, with the expected size unchanged.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stream/Compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0x20000) return 0;
    const uint32_t expected = uint32_t(data[0]) | (uint32_t(data[1]) << 8);
    const uint8_t* stream = data + 2;
    const uint32_t streamSize = uint32_t(size - 2);

    std::vector<uint8_t> page(expected);
    uint32_t pageSize = expected;
    const bool decoded = Compression::ZlibDecompress(page.data(), &pageSize, stream, streamSize);
    if (pageSize != expected) std::abort();
    if (!decoded) return 0;

    std::vector<uint8_t> packed(expected + expected / 8 + 64);
    uint32_t packedSize = uint32_t(packed.size());
    if (!Compression::ZlibCompress(packed.data(), &packedSize, page.data(), expected)) std::abort();
    std::vector<uint8_t> again(expected);
    uint32_t againSize = expected;
    if (!Compression::ZlibDecompress(again.data(), &againSize, packed.data(), packedSize) || again != page)
        std::abort();

    std::vector<uint8_t> reference(expected);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    z.next_in = const_cast<uint8_t*>(stream);
    z.avail_in = streamSize;
    z.next_out = reference.data();
    z.avail_out = expected;
    const int result = inflate(&z, Z_FINISH);
    const bool zlibDecoded = result == Z_STREAM_END && z.total_out == expected;
    inflateEnd(&z);
    if (zlibDecoded && reference != page) std::abort();
    return 0;
}
