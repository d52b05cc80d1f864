// Decodes arbitrary text as Base64. Whatever decodes must encode and decode again to the same bytes;
// anything else must be refused cleanly.
#include "foundation/text/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFu) return 0;
    uint32_t n = 0;
    std::unique_ptr<uint8_t[]> decoded(
        Base64::Decode(reinterpret_cast<const char*>(data), uint32_t(size), n));
    if (!decoded) {
        if (n != 0) std::abort();
        return 0;
    }
    if (n > size / 4 * 3) std::abort();
    uint32_t encodedSize = 0;
    std::unique_ptr<char[]> encoded(Base64::Encode(decoded.get(), n, encodedSize));
    if (!encoded || encodedSize != size) std::abort();
    uint32_t again = 0;
    std::unique_ptr<uint8_t[]> redecoded(Base64::Decode(encoded.get(), encodedSize, again));
    if (!redecoded || again != n || std::memcmp(redecoded.get(), decoded.get(), n) != 0) std::abort();
    return 0;
}
