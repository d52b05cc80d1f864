#include "foundation/text/Base64.h"

#include <array>
#include <new>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kPad = 0xFE;

// Decoding table: the 6-bit value of each alphabet character, kPad for '=', kInvalid for everything else.
constexpr std::array<uint8_t, 256> kDecode = [] {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    t['='] = kPad;
    return t;
}();

}  // namespace

char* Base64::Encode(const void* data, uint32_t len, uint32_t& outSize) {
    outSize = 0;
    const uint64_t size = (uint64_t(len) + 2) / 3 * 4;
    if (size > 0xFFFFFFFFull) return nullptr;
    char* out = new (std::nothrow) char[size];
    if (!out) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    char* o = out;
    uint32_t i = 0;
    for (; i + 3 <= len; i += 3) {
        const uint32_t b0 = p[i], b1 = p[i + 1], b2 = p[i + 2];
        *o++ = kAlphabet[b0 >> 2];
        *o++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *o++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
        *o++ = kAlphabet[b2 & 63];
    }
    const uint32_t rest = len - i;
    if (rest > 0) {
        const uint32_t b0 = p[i], b1 = rest > 1 ? p[i + 1] : 0;
        *o++ = kAlphabet[b0 >> 2];
        *o++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        *o++ = rest > 1 ? kAlphabet[(b1 & 15) << 2] : '=';
        *o++ = '=';
    }
    outSize = static_cast<uint32_t>(size);
    return out;
}

uint8_t* Base64::Decode(const char* text, uint32_t len, uint32_t& outSize) {
    outSize = 0;
    if (len % 4 != 0) return nullptr;
    if (len == 0) return new (std::nothrow) uint8_t[0];

    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    uint32_t pads = 0;
    if (t[len - 1] == '=') {
        pads = 1;
        if (t[len - 2] == '=') pads = 2;
    }
    // Every character but the trailing padding must be in the alphabet.
    for (uint32_t i = 0; i < len - pads; ++i)
        if (kDecode[t[i]] >= 64) return nullptr;

    const uint32_t size = len / 4 * 3 - pads;
    uint8_t* out = new (std::nothrow) uint8_t[size];
    if (!out) return nullptr;
    uint32_t o = 0;
    for (uint32_t i = 0; i < len; i += 4) {
        uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            const uint8_t v = kDecode[t[i + k]];
            group = (group << 6) | (v == kPad ? 0 : v);
        }
        if (o < size) out[o++] = static_cast<uint8_t>(group >> 16);
        if (o < size) out[o++] = static_cast<uint8_t>(group >> 8);
        if (o < size) out[o++] = static_cast<uint8_t>(group);
    }
    outSize = size;
    return out;
}
