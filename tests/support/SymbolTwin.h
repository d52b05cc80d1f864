#pragma once
// Names made to share another name's symbol, as a hostile server, script or save would make them. A symbol is
// the CRC-64 of the name with A-Z folded to a-z, started at 0 and not inverted at the end, so for names of one
// length the CRC is linear over GF(2): the CRC of two names' XOR is the XOR of their CRCs. The solver puts
// free characters between a chosen prefix and suffix, each one of "acegikmo" (the letter 'a' with any of its
// bits 1-3 set: lower-case letters, which the folding leaves as they are, so the folded name carries the
// solved bits), and solves the 64 equations "symbol of the name = symbol of the target" for those bits.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>

#include "foundation/text/Symbol.h"

namespace testsupport {

inline uint64_t SymbolOf(const std::string& name) {
    return Symbol(name.c_str()).GetCRC();
}

// prefix + free letters + suffix, whose symbol is that of `target`; empty when no solution was found (it
// always is: 72 bits or more for 64 equations).
inline std::string SymbolTwin(const std::string& prefix, const std::string& suffix, const std::string& target) {
    constexpr int kBitsPerLetter = 3;
    const uint64_t goal = SymbolOf(target);
    for (int letters = 24; letters <= 40; letters += 4) {
        constexpr int kMaxUnknowns = 40 * kBitsPerLetter;
        using Combination = std::bitset<kMaxUnknowns>;
        std::string name = prefix + std::string(static_cast<size_t>(letters), 'a') + suffix;
        const uint64_t base = SymbolOf(name);
        // Row by pivot: a change of the CRC whose highest set bit is the pivot, and the unknowns that give it.
        std::array<uint64_t, 64> rows{};
        std::array<Combination, 64> made{};
        for (int unknown = 0; unknown < letters * kBitsPerLetter; ++unknown) {
            std::string flipped = name;
            flipped[prefix.size() + static_cast<size_t>(unknown / kBitsPerLetter)] ^=
                static_cast<char>(2 << (unknown % kBitsPerLetter));
            uint64_t change = SymbolOf(flipped) ^ base;
            Combination by;
            by.set(static_cast<size_t>(unknown));
            for (int bit = 63; bit >= 0 && change != 0; --bit) {
                if ((change >> bit & 1) == 0) continue;
                if (rows[bit] == 0) {
                    rows[bit] = change;
                    made[bit] = by;
                    change = 0;
                } else {
                    change ^= rows[bit];
                    by ^= made[bit];
                }
            }
        }
        uint64_t wanted = goal ^ base;
        Combination chosen;
        for (int bit = 63; bit >= 0 && wanted != 0; --bit) {
            if ((wanted >> bit & 1) == 0) continue;
            if (rows[bit] == 0) break;
            wanted ^= rows[bit];
            chosen ^= made[bit];
        }
        if (wanted != 0) continue;
        for (int unknown = 0; unknown < letters * kBitsPerLetter; ++unknown)
            if (chosen.test(static_cast<size_t>(unknown)))
                name[prefix.size() + static_cast<size_t>(unknown / kBitsPerLetter)] ^=
                    static_cast<char>(2 << (unknown % kBitsPerLetter));
        if (SymbolOf(name) == goal) return name;
    }
    return std::string();
}

}  // namespace testsupport
