#include "foundation/text/CRCFolding.h"

// Folding a CRC with carry-less multiplication.
//
// Over GF(2) a CRC with generator P of degree w (32 or 64) takes its register R over a message M of n bits
// to (R * x^n + M * x^w) mod P. When n >= w, R * x^n = (R * x^(n-w)) * x^w: the register is simply XORed
// into the first w bits of the message, after which the register is zero and the answer is
// (M * x^w) mod P. Only that residue matters, so any part of M may be replaced by a value congruent to
// it modulo P.
//
// Read M as 128-bit blocks, earliest block = highest powers. An accumulator A (degree < 128) that stands
// D bits before a block B contributes A * x^D. Split A = Ahi * x^64 + Alo (Ahi the earlier 64 bits):
//
//     A * x^D  ==  Ahi * (x^(D+64) mod P)  +  Alo * (x^D mod P)          (mod P)
//
// Both products are of two polynomials of degree < 64, so each fits in 128 bits: two carry-less
// multiplies and XORs with B make the new accumulator, 128 bits again. Several accumulators at 16-byte
// strides each fold across D = 128 * (number of accumulators) bits, which keeps the multiplier busy;
// at the end accumulator i of L folds across 128 * (L - 1 - i) bits into the last one. The 16 bytes
// left stand for the whole input after a zero register; the table code finishes them and the tail.
//
// Bit orders. CRC-64 here is most-significant-bit first: each block is loaded byte-reversed so that bit
// i of the 128-bit lane is the coefficient of x^i, the multiply's bit i is x^i as well, and the constants
// are plainly x^e mod P (degree < 64). CRC-32 is reflected: loaded as it is, bit i of a 64-bit half is
// the coefficient of x^(63-i). The multiply of halves a and b sets bit k to the sum of a_i * b_j with
// i + j = k; read as a reflected 128-bit value that is a(x) * sum(b_j * x^(64-j)). Putting the
// coefficient of x^m of c = x^(e-1) mod P (degree < 32) in bit 63 - m of b makes that sum x * c, so the
// product is congruent to a(x) * x^e. The earlier half is the low one for CRC-32 and the high one
// (after the byte reversal) for CRC-64; the constant pair is laid out to match.
//
// The constants are computed at compile time from the polynomials below.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "platform/posix/SystemInfo.h"

namespace {

constexpr uint64_t kFoldPoly64 = 0x42F0E1EBA9EA3693ull;  // x^64 + this, coefficient of x^i in bit i
constexpr uint32_t kFoldPoly32Reflected = 0xEDB88320u;   // x^32 + this, coefficient of x^i in bit 31 - i

// x^e mod P for the CRC-64 polynomial.
constexpr uint64_t XPowModPoly64(unsigned e) {
    uint64_t v = 1;
    for (; e > 0; --e) v = (v << 1) ^ ((v >> 63) ? kFoldPoly64 : 0);
    return v;
}

// x^e mod P for the CRC-32 polynomial, reflected (coefficient of x^m in bit 31 - m).
constexpr uint32_t XPowModPoly32Reflected(unsigned e) {
    uint32_t v = 0x80000000u;
    for (; e > 0; --e) v = (v >> 1) ^ ((v & 1) ? kFoldPoly32Reflected : 0);
    return v;
}

// The multiplier pair that folds an accumulator across d bits: lo multiplies the accumulator's low
// 64-bit half, hi its high half.
struct FoldPair {
    uint64_t lo;
    uint64_t hi;
};

// Distances of 128 * m bits for m = 1 .. kMaxFoldBlocks cover every fold below (the widest is the wide
// path's main loop across 16 blocks).
constexpr int kMaxFoldBlocks = 16;

struct FoldTable {
    FoldPair pair[kMaxFoldBlocks + 1];  // pair[m] folds across 128 * m bits; pair[0] unused
};

constexpr FoldTable MakeFoldTable64() {
    FoldTable t{};
    for (int m = 1; m <= kMaxFoldBlocks; ++m) {
        const unsigned d = 128u * unsigned(m);
        t.pair[m] = {XPowModPoly64(d), XPowModPoly64(d + 64)};  // low half is the later 64 bits
    }
    return t;
}

constexpr FoldTable MakeFoldTable32() {
    FoldTable t{};
    for (int m = 1; m <= kMaxFoldBlocks; ++m) {
        const unsigned d = 128u * unsigned(m);
        t.pair[m] = {uint64_t(XPowModPoly32Reflected(d + 64 - 1)) << 32,  // low half is the earlier 64 bits
                     uint64_t(XPowModPoly32Reflected(d - 1)) << 32};
    }
    return t;
}

constexpr FoldTable kFold64 = MakeFoldTable64();
constexpr FoldTable kFold32 = MakeFoldTable32();

// The folding relies on these: x^64 mod P is the CRC-64 polynomial's low part, and the reflected
// x^31 of CRC-32 is bit 0.
static_assert(XPowModPoly64(64) == kFoldPoly64 && XPowModPoly64(63) == 1ull << 63);
static_assert(XPowModPoly32Reflected(32) == kFoldPoly32Reflected && XPowModPoly32Reflected(31) == 1u);

#define VH_CRC_TARGET_CLMUL __attribute__((target("pclmul,ssse3")))
#define VH_CRC_TARGET_WIDE __attribute__((target("pclmul,ssse3,avx2,avx512f,avx512bw,avx512vl,vpclmulqdq")))

// Which CRC a fold runs: CRC-64 reverses the bytes of each 16-byte block and keeps its register in the
// high half of the first block; CRC-32 takes the bytes as they are and its register in the low 32 bits.
struct Crc64Kind {
    static constexpr bool kReverse = true;
    static constexpr const FoldTable& kTable = kFold64;
};
struct Crc32Kind {
    static constexpr bool kReverse = false;
    static constexpr const FoldTable& kTable = kFold32;
};

VH_CRC_TARGET_CLMUL inline __m128i ReverseMask128() {
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

template <class Kind>
VH_CRC_TARGET_CLMUL inline __m128i Load128(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return Kind::kReverse ? _mm_shuffle_epi8(v, ReverseMask128()) : v;
}

template <class Kind>
VH_CRC_TARGET_CLMUL inline __m128i Register128(uint64_t reg) {
    return Kind::kReverse ? _mm_set_epi64x(int64_t(reg), 0) : _mm_set_epi64x(0, int64_t(reg));
}

template <class Kind>
VH_CRC_TARGET_CLMUL inline __m128i Pair128(int m) {
    return _mm_set_epi64x(int64_t(Kind::kTable.pair[m].hi), int64_t(Kind::kTable.pair[m].lo));
}

// a folded across the distance of k, XORed into b.
VH_CRC_TARGET_CLMUL inline __m128i Fold128(__m128i a, __m128i k, __m128i b) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11)),
                         b);
}

template <class Kind>
VH_CRC_TARGET_CLMUL inline void Store128(__m128i acc, uint8_t out[16]) {
    if (Kind::kReverse) acc = _mm_shuffle_epi8(acc, ReverseMask128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), acc);
}

// Eight accumulators: 128 bytes per step, enough independent multiplies to hide their latency.
template <class Kind>
VH_CRC_TARGET_CLMUL void FoldCarryless(uint64_t reg, const uint8_t* p, size_t blocks, uint8_t out[16]) {
    constexpr int kLanes = 8;
    __m128i acc;
    if (blocks >= kLanes) {
        __m128i x[kLanes];
        for (int i = 0; i < kLanes; ++i) x[i] = Load128<Kind>(p + 16 * i);
        x[0] = _mm_xor_si128(x[0], Register128<Kind>(reg));
        p += 16 * kLanes;
        blocks -= kLanes;
        const __m128i k = Pair128<Kind>(kLanes);
        for (; blocks >= kLanes; blocks -= kLanes, p += 16 * kLanes)
            for (int i = 0; i < kLanes; ++i) x[i] = Fold128(x[i], k, Load128<Kind>(p + 16 * i));
        acc = x[kLanes - 1];
        for (int i = 0; i < kLanes - 1; ++i) acc = Fold128(x[i], Pair128<Kind>(kLanes - 1 - i), acc);
    } else {
        acc = _mm_xor_si128(Load128<Kind>(p), Register128<Kind>(reg));
        p += 16;
        --blocks;
    }
    const __m128i k1 = Pair128<Kind>(1);
    for (; blocks > 0; --blocks, p += 16) acc = Fold128(acc, k1, Load128<Kind>(p));
    Store128<Kind>(acc, out);
}

// Broadcast and extract in their masked forms with a zero source: the plain forms start from an
// undefined vector, which GCC 12 reports as possibly uninitialized.
VH_CRC_TARGET_WIDE inline __m512i Broadcast512(__m128i v) {
    return _mm512_mask_broadcast_i32x4(_mm512_setzero_si512(), 0xFFFF, v);
}

template <int kLane>
VH_CRC_TARGET_WIDE inline __m128i Lane128(__m512i v) {
    return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, v, kLane);
}

VH_CRC_TARGET_WIDE inline __m512i ReverseMask512() {
    return Broadcast512(ReverseMask128());
}

template <class Kind>
VH_CRC_TARGET_WIDE inline __m512i Load512(const uint8_t* p) {
    const __m512i v = _mm512_loadu_si512(p);
    return Kind::kReverse ? _mm512_shuffle_epi8(v, ReverseMask512()) : v;
}

template <class Kind>
VH_CRC_TARGET_WIDE inline __m512i Pair512(int m) {
    return Broadcast512(Pair128<Kind>(m));
}

// Each 128-bit lane of a folded across the distance of its lane of k, XORed into b.
VH_CRC_TARGET_WIDE inline __m512i Fold512(__m512i a, __m512i k, __m512i b) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00),
                                     _mm512_clmulepi64_epi128(a, k, 0x11), b, 0x96);
}

VH_CRC_TARGET_WIDE inline __m128i Fold128Wide(__m128i a, __m128i k, __m128i b) {
    return _mm_ternarylogic_epi64(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11), b,
                                  0x96);
}

// Four 512-bit accumulators (sixteen 16-byte lanes, 256 bytes per step), then one 512-bit accumulator
// for the remaining groups of four blocks, then its four lanes folded into one for the last blocks.
template <class Kind>
VH_CRC_TARGET_WIDE void FoldWide(uint64_t reg, const uint8_t* p, size_t blocks, uint8_t out[16]) {
    constexpr int kVectors = 4;
    constexpr int kBlocksPerStep = 4 * kVectors;
    __m128i acc;
    if (blocks >= 4) {
        const __m512i first = _mm512_zextsi128_si512(Register128<Kind>(reg));
        __m512i wide;
        if (blocks >= kBlocksPerStep) {
            __m512i z[kVectors];
            for (int i = 0; i < kVectors; ++i) z[i] = Load512<Kind>(p + 64 * i);
            z[0] = _mm512_xor_si512(z[0], first);
            p += 16 * kBlocksPerStep;
            blocks -= kBlocksPerStep;
            const __m512i k = Pair512<Kind>(kBlocksPerStep);
            for (; blocks >= kBlocksPerStep; blocks -= kBlocksPerStep, p += 16 * kBlocksPerStep)
                for (int i = 0; i < kVectors; ++i) z[i] = Fold512(z[i], k, Load512<Kind>(p + 64 * i));
            wide = z[kVectors - 1];
            for (int i = 0; i < kVectors - 1; ++i)
                wide = Fold512(z[i], Pair512<Kind>(4 * (kVectors - 1 - i)), wide);
        } else {
            wide = _mm512_xor_si512(Load512<Kind>(p), first);
            p += 64;
            blocks -= 4;
        }
        const __m512i k4 = Pair512<Kind>(4);
        for (; blocks >= 4; blocks -= 4, p += 64) wide = Fold512(wide, k4, Load512<Kind>(p));
        acc = Lane128<3>(wide);
        acc = Fold128Wide(Lane128<0>(wide), Pair128<Kind>(3), acc);
        acc = Fold128Wide(Lane128<1>(wide), Pair128<Kind>(2), acc);
        acc = Fold128Wide(Lane128<2>(wide), Pair128<Kind>(1), acc);
    } else {
        acc = _mm_xor_si128(Load128<Kind>(p), Register128<Kind>(reg));
        p += 16;
        --blocks;
    }
    const __m128i k1 = Pair128<Kind>(1);
    for (; blocks > 0; --blocks, p += 16) acc = Fold128Wide(acc, k1, Load128<Kind>(p));
    Store128<Kind>(acc, out);
}

bool DetectPath(CRCPath path) {
    // Asked of the processor directly: CRCs are taken by static constructors, and the compiler runtime's
    // detection would be one more constructor (and its tables) in every start.
    switch (path) {
        case CRCPath::Portable:
            return true;
        case CRCPath::Carryless:
            return SystemInfo::ProcessorHasCarrylessMultiply();
        case CRCPath::CarrylessWide:
            return SystemInfo::ProcessorHasWideCarrylessMultiply();
    }
    return false;
}

}  // namespace

bool CRCPathAvailable(CRCPath path) {
    static const bool carryless = DetectPath(CRCPath::Carryless);
    static const bool wide = DetectPath(CRCPath::CarrylessWide);
    switch (path) {
        case CRCPath::Portable:
            return true;
        case CRCPath::Carryless:
            return carryless;
        case CRCPath::CarrylessWide:
            return wide;
    }
    return false;
}

void CRC32FoldBlocks(CRCPath path, uint32_t reg, const uint8_t* data, size_t blocks, uint8_t out[16]) {
    if (path == CRCPath::CarrylessWide)
        FoldWide<Crc32Kind>(reg, data, blocks, out);
    else
        FoldCarryless<Crc32Kind>(reg, data, blocks, out);
}

void CRC64FoldBlocks(CRCPath path, uint64_t reg, const uint8_t* data, size_t blocks, uint8_t out[16]) {
    if (path == CRCPath::CarrylessWide)
        FoldWide<Crc64Kind>(reg, data, blocks, out);
    else
        FoldCarryless<Crc64Kind>(reg, data, blocks, out);
}

#undef VH_CRC_TARGET_CLMUL
#undef VH_CRC_TARGET_WIDE

#else  // no carry-less paths on this architecture

bool CRCPathAvailable(CRCPath path) {
    return path == CRCPath::Portable;
}

void CRC32FoldBlocks(CRCPath, uint32_t, const uint8_t*, size_t, uint8_t*) {}
void CRC64FoldBlocks(CRCPath, uint64_t, const uint8_t*, size_t, uint8_t*) {}

#endif

CRCPath CRCFastestPath() {
    static const CRCPath fastest = CRCPathAvailable(CRCPath::CarrylessWide) ? CRCPath::CarrylessWide
                                   : CRCPathAvailable(CRCPath::Carryless)   ? CRCPath::Carryless
                                                                            : CRCPath::Portable;
    return fastest;
}
