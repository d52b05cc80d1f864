#pragma once

#include <cstdint>
#include <string>

// Lower-case hexadecimal of a byte range, for comparing digests with published vectors.
inline std::string HexOf(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

inline const uint8_t* Bytes(const char* s) {
    return reinterpret_cast<const uint8_t*>(s);
}
