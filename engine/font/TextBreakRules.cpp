#include "font/TextBreakRules.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint32_t kNoBreakBefore[] = {
    0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x00BB, 0x2010, 0x2013, 0x2014,
    0x2015, 0x2019, 0x201D, 0x2025, 0x2026, 0x203C, 0x2047, 0x2048, 0x2049, 0x3001, 0x3002, 0x3005,
    0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x3019, 0x301C, 0x301F, 0x3033, 0x3034,
    0x3035, 0x303B, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E,
    0x3095, 0x3096, 0x30A0, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7,
    0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC, 0x30FD, 0x30FE, 0x31F0, 0x31F1, 0x31F2, 0x31F3, 0x31F4,
    0x31F5, 0x31F6, 0x31F7, 0x31F8, 0x31F9, 0x31FA, 0x31FB, 0x31FC, 0x31FD, 0x31FE, 0x31FF, 0xFF01,
    0xFF09, 0xFF1A, 0xFF1F, 0xFF5D, 0xFF60,
};

constexpr uint32_t kNoBreakAfter[] = {
    0x0028, 0x005B, 0x00AB, 0x2014, 0x2015, 0x2018, 0x201C, 0x2025, 0x2026, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0x301D, 0x3033, 0x3034, 0x3035, 0xFF08, 0xFF5B, 0xFF5F,
};

static_assert(std::size(kNoBreakBefore) == TextBreakRules::kNoBreakBeforeCount);
static_assert(std::size(kNoBreakAfter) == TextBreakRules::kNoBreakAfterCount);

constexpr bool Ascending(const uint32_t* p, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        if (p[i - 1] >= p[i]) return false;
    }
    return true;
}
static_assert(Ascending(kNoBreakBefore, std::size(kNoBreakBefore)));
static_assert(Ascending(kNoBreakAfter, std::size(kNoBreakAfter)));

}  // namespace

namespace TextBreakRules {

bool IsNoBreakBefore(uint32_t c) {
    return std::binary_search(std::begin(kNoBreakBefore), std::end(kNoBreakBefore), c);
}

bool IsNoBreakAfter(uint32_t c) {
    return std::binary_search(std::begin(kNoBreakAfter), std::end(kNoBreakAfter), c);
}

bool IsBreakOpportunity(uint32_t c, uint32_t next) {
    if (IsWhitespace(next)) return true;
    if (c < 256 && next < 256) return false;
    if (IsNoBreakBefore(next)) return false;
    if (IsNoBreakAfter(c)) return false;
    return true;
}

const uint32_t* NoBreakBeforeSet() { return kNoBreakBefore; }
const uint32_t* NoBreakAfterSet() { return kNoBreakAfter; }

}  // namespace TextBreakRules
