// Feeds arbitrary bytes to the HTTP header parser as header lines. The first byte picks how the rest is cut
// into lines: after each LF, or into pieces of a fixed length. Whatever arrives, the map holds no more bytes
// than were fed, and a parser with a small bound refuses what passes it.
#include <cstdint>
#include <cstdlib>

#include "net/HttpContent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 20) return 0;
    const unsigned mode = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    Map<String, String> headers;
    HTTPHeaderParser parser(headers, 4096);
    size_t fed = 0;
    size_t taken = 0;
    for (size_t start = 0; start < length;) {
        size_t end = start;
        if (mode % 2 == 0) {
            while (end < length && text[end] != '\n') ++end;
            if (end < length) ++end;
        } else {
            end = start + 1 + mode % 37;
            if (end > length) end = length;
        }
        const size_t n = end - start;
        const size_t got = parser.HandlerImpl(text + start, 1, n);
        if (got != 0 && got != n) std::abort();
        if (got == 0 && n != 0 && !parser.TooLarge()) std::abort();
        fed += n;
        taken += got;
        start = end;
    }
    if (taken > 4096) std::abort();
    size_t stored = 0;
    for (const auto& [key, value] : headers) stored += key.length() + value.length();
    if (stored > fed) std::abort();
    return 0;
}
