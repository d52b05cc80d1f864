#pragma once

#include <cstdint>

#include "containers/BitSetBase.h"

// A set of enumerators stored as 32-bit words: bit n (bit n % 32 of word n / 32) stands for the enumerator
// First + n, for N enumerators. Enumerators outside [First, First + N) are never members: setting or
// clearing one changes nothing and testing one answers false. Bits past N stay clear.
template <class Enum, int N, int First = 0>
class BitSet : public BitSetBase<(N + 31) / 32> {
    static_assert(N > 0, "a bit set has at least one bit");

public:
    static constexpr int kBitCount = N;
    static constexpr int kFirst = First;
    static constexpr int kWordCount = (N + 31) / 32;
    using BitSetBase<kWordCount>::mWords;

    constexpr BitSet() = default;

    // The set of one enumerator.
    static constexpr BitSet Of(Enum value) {
        BitSet set;
        set.Set(value);
        return set;
    }
    // Every enumerator of the range.
    static constexpr BitSet All() {
        BitSet set;
        for (int w = 0; w < kWordCount; ++w) set.mWords[w] = ~0u;
        set.mWords[kWordCount - 1] &= LastWordMask();
        return set;
    }

    static constexpr bool InRange(int value) { return value >= First && value < First + N; }

    constexpr void Set(Enum value, bool on = true) {
        const int v = static_cast<int>(value);
        if (!InRange(v)) return;
        const uint32_t bit = 1u << ((v - First) & 31);
        if (on) {
            mWords[(v - First) >> 5] |= bit;
        } else {
            mWords[(v - First) >> 5] &= ~bit;
        }
    }
    constexpr void Clear(Enum value) { Set(value, false); }
    constexpr bool Test(Enum value) const {
        const int v = static_cast<int>(value);
        return InRange(v) && (mWords[(v - First) >> 5] >> ((v - First) & 31) & 1u) != 0;
    }

    constexpr void ClearAll() {
        for (int w = 0; w < kWordCount; ++w) mWords[w] = 0;
    }
    constexpr bool IsEmpty() const {
        for (int w = 0; w < kWordCount; ++w)
            if (mWords[w] != 0) return false;
        return true;
    }
    // Every member of `other` is a member of this set.
    constexpr bool Contains(const BitSet& other) const {
        for (int w = 0; w < kWordCount; ++w)
            if ((other.mWords[w] & ~mWords[w]) != 0) return false;
        return true;
    }
    constexpr int Count() const {
        int count = 0;
        for (int w = 0; w < kWordCount; ++w) count += __builtin_popcount(mWords[w]);
        return count;
    }

    constexpr BitSet& operator|=(const BitSet& other) {
        for (int w = 0; w < kWordCount; ++w) mWords[w] |= other.mWords[w];
        return *this;
    }
    constexpr BitSet& operator&=(const BitSet& other) {
        for (int w = 0; w < kWordCount; ++w) mWords[w] &= other.mWords[w];
        return *this;
    }
    // Removes the members of `other`.
    constexpr BitSet& Remove(const BitSet& other) {
        for (int w = 0; w < kWordCount; ++w) mWords[w] &= ~other.mWords[w];
        return *this;
    }
    friend constexpr BitSet operator|(BitSet a, const BitSet& b) { return a |= b; }
    friend constexpr BitSet operator&(BitSet a, const BitSet& b) { return a &= b; }
    friend constexpr bool operator==(const BitSet& a, const BitSet& b) {
        for (int w = 0; w < kWordCount; ++w)
            if (a.mWords[w] != b.mWords[w]) return false;
        return true;
    }
    friend constexpr bool operator!=(const BitSet& a, const BitSet& b) { return !(a == b); }

private:
    static constexpr uint32_t LastWordMask() { return N % 32 == 0 ? ~0u : (1u << (N % 32)) - 1u; }
};
