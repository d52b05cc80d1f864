#pragma once

#include <cstdint>

// Base64 text with the standard alphabet (A-Z, a-z, 0-9, '+', '/') and '=' padding.
class Base64 {
public:
    // Returns a new array (free it with delete[]) of exactly 4 * ceil(len / 3) characters, with no NUL
    // terminator, and stores its size in outSize. len 0 gives an empty array. Returns null (outSize 0)
    // only when the allocation fails or the text would not fit a 32-bit size.
    static char* Encode(const void* data, uint32_t len, uint32_t& outSize);

    // Decodes len characters into a new array (free it with delete[]) and stores its size in outSize.
    // The output has len / 4 * 3 bytes, less one for each of the last two characters that is '='.
    // Returns null with outSize 0 when len is not a multiple of 4, when a character lies outside the
    // alphabet, or when '=' stands anywhere but in the last one or two places. len 0 gives an empty array
    // without reading the text.
    static uint8_t* Decode(const char* text, uint32_t len, uint32_t& outSize);
};
