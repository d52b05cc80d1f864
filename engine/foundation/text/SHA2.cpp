#include "foundation/text/SHA2.h"

#include <cstring>

namespace {

constexpr uint32_t kSha224Init[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                     0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint64_t kSha384Init[8] = {0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull,
                                     0x152fecd8f70e5939ull, 0x67332667ffc00b31ull, 0x8eb44a8768581511ull,
                                     0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
constexpr uint64_t kSha512Init[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                                     0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                     0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};

constexpr uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint64_t kK512[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull};

inline uint32_t Rotr32(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}
inline uint64_t Rotr64(uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t Load64(const uint8_t* p) {
    return uint64_t(Load32(p)) << 32 | Load32(p + 4);
}
inline void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void Store64(uint8_t* p, uint64_t v) {
    Store32(p, uint32_t(v >> 32));
    Store32(p + 4, uint32_t(v));
}

// Absorbs message bytes: fills the waiting block, compresses whole blocks straight from the message and
// keeps the remainder waiting. Ctx is sha256_ctx or sha512_ctx.
template <typename Ctx, uint32_t BlockSize, void (*Transform)(Ctx*, const uint8_t*, uint32_t)>
void Update(Ctx* ctx, const uint8_t* message, uint32_t len) {
    if (len == 0) return;
    const uint32_t fill = BlockSize - ctx->len;
    if (len < fill) {
        std::memcpy(ctx->block + ctx->len, message, len);
        ctx->len += len;
        return;
    }
    std::memcpy(ctx->block + ctx->len, message, fill);
    Transform(ctx, ctx->block, 1);
    message += fill;
    len -= fill;
    const uint32_t blocks = len / BlockSize;
    Transform(ctx, message, blocks);
    const uint32_t rest = len % BlockSize;
    std::memcpy(ctx->block, message + uint64_t(blocks) * BlockSize, rest);
    ctx->len = rest;
    ctx->tot_len += uint64_t(blocks + 1) * BlockSize;
}

// Pads the waiting bytes with 0x80, zeros and the message length in bits (big-endian, in the last
// LengthBytes bytes of the final block) and compresses the last one or two blocks.
template <typename Ctx, uint32_t BlockSize, uint32_t LengthBytes,
          void (*Transform)(Ctx*, const uint8_t*, uint32_t)>
void Pad(Ctx* ctx) {
    const uint32_t blocks = (ctx->len + 1 + LengthBytes > BlockSize) ? 2 : 1;
    const uint32_t padded = blocks * BlockSize;
    std::memset(ctx->block + ctx->len, 0, padded - ctx->len);
    ctx->block[ctx->len] = 0x80;
    const uint64_t bytes = ctx->tot_len + ctx->len;
    uint8_t* field = ctx->block + padded - LengthBytes;
    if (LengthBytes == 16) Store64(field, bytes >> 61);  // the upper half of the 128-bit bit count
    Store64(ctx->block + padded - 8, bytes << 3);
    Transform(ctx, ctx->block, blocks);
}

}  // namespace

namespace {

// The two families' constants: word width, rounds, round constants, and the rotation and shift amounts of
// the message schedule (s0, s1) and of the rounds (on e, on a).
struct Sha256Family {
    using Word = uint32_t;
    static constexpr int kRounds = 64;
    static constexpr const Word* kRoundConstants = kK256;
    static constexpr int kS0[3] = {7, 18, 3}, kS1[3] = {17, 19, 10}, kSumE[3] = {6, 11, 25},
                         kSumA[3] = {2, 13, 22};
    static Word Load(const uint8_t* p) { return Load32(p); }
    static Word Rotr(Word x, int n) { return Rotr32(x, n); }
};
struct Sha512Family {
    using Word = uint64_t;
    static constexpr int kRounds = 80;
    static constexpr const Word* kRoundConstants = kK512;
    static constexpr int kS0[3] = {1, 8, 7}, kS1[3] = {19, 61, 6}, kSumE[3] = {14, 18, 41},
                         kSumA[3] = {28, 34, 39};
    static Word Load(const uint8_t* p) { return Load64(p); }
    static Word Rotr(Word x, int n) { return Rotr64(x, n); }
};

// Compresses blockCount whole blocks of the message into the state h.
template <typename Family>
void CompressBlocks(typename Family::Word* state, const uint8_t* message, uint32_t blockCount) {
    using Word = typename Family::Word;
    constexpr uint64_t kBlockBytes = 16 * sizeof(Word);
    Word w[Family::kRounds];
    for (uint32_t b = 0; b < blockCount; ++b) {
        const uint8_t* block = message + uint64_t(b) * kBlockBytes;
        for (int i = 0; i < 16; ++i) w[i] = Family::Load(block + sizeof(Word) * i);
        for (int i = 16; i < Family::kRounds; ++i) {
            const Word s0 = Family::Rotr(w[i - 15], Family::kS0[0]) ^
                            Family::Rotr(w[i - 15], Family::kS0[1]) ^ (w[i - 15] >> Family::kS0[2]);
            const Word s1 = Family::Rotr(w[i - 2], Family::kS1[0]) ^ Family::Rotr(w[i - 2], Family::kS1[1]) ^
                            (w[i - 2] >> Family::kS1[2]);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        Word a = state[0], bb = state[1], c = state[2], d = state[3];
        Word e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < Family::kRounds; ++i) {
            const Word sumE = Family::Rotr(e, Family::kSumE[0]) ^ Family::Rotr(e, Family::kSumE[1]) ^
                              Family::Rotr(e, Family::kSumE[2]);
            const Word sumA = Family::Rotr(a, Family::kSumA[0]) ^ Family::Rotr(a, Family::kSumA[1]) ^
                              Family::Rotr(a, Family::kSumA[2]);
            const Word t1 = h + sumE + ((e & f) ^ (~e & g)) + Family::kRoundConstants[i] + w[i];
            const Word t2 = sumA + ((a & bb) ^ (a & c) ^ (bb & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = bb;
            bb = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += bb;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

}  // namespace

void sha256_transf(sha256_ctx* ctx, const uint8_t* message, uint32_t blockCount) {
    CompressBlocks<Sha256Family>(ctx->h, message, blockCount);
}

void sha512_transf(sha512_ctx* ctx, const uint8_t* message, uint32_t blockCount) {
    CompressBlocks<Sha512Family>(ctx->h, message, blockCount);
}

namespace {

// The public functions of one SHA-2 variant: its block transform, start values, length-field width and
// how many state words (of which width) make the digest.
template <typename Ctx, uint32_t BlockSize, uint32_t LengthBytes,
          void (*Transform)(Ctx*, const uint8_t*, uint32_t), const auto& InitialState, int DigestWords,
          auto Store>
struct Sha {
    static void Init(Ctx* ctx) {
        std::memcpy(ctx->h, InitialState, sizeof ctx->h);
        ctx->len = 0;
        ctx->tot_len = 0;
    }
    static void Final(Ctx* ctx, uint8_t* digest) {
        Pad<Ctx, BlockSize, LengthBytes, Transform>(ctx);
        constexpr int kWordBytes = sizeof(ctx->h[0]);
        for (int i = 0; i < DigestWords; ++i) Store(digest + kWordBytes * i, ctx->h[i]);
    }
    static void Hash(const uint8_t* message, uint32_t len, uint8_t* digest) {
        Ctx ctx;
        Init(&ctx);
        Update<Ctx, BlockSize, Transform>(&ctx, message, len);
        Final(&ctx, digest);
    }
};

using Sha224 = Sha<sha256_ctx, SHA256_BLOCK_SIZE, 8, sha256_transf, kSha224Init, 7, Store32>;
using Sha256 = Sha<sha256_ctx, SHA256_BLOCK_SIZE, 8, sha256_transf, kSha256Init, 8, Store32>;
using Sha384 = Sha<sha512_ctx, SHA512_BLOCK_SIZE, 16, sha512_transf, kSha384Init, 6, Store64>;
using Sha512 = Sha<sha512_ctx, SHA512_BLOCK_SIZE, 16, sha512_transf, kSha512Init, 8, Store64>;

}  // namespace

#define VH_DEFINE_SHA(V, BASE)                                                                  \
    void sha##V##_init(sha##V##_ctx* ctx) {                                                     \
        Sha##V::Init(ctx);                                                                      \
    }                                                                                           \
    void sha##V##_update(sha##V##_ctx* ctx, const uint8_t* message, uint32_t len) {             \
        Update<sha##BASE##_ctx, SHA##BASE##_BLOCK_SIZE, sha##BASE##_transf>(ctx, message, len); \
    }                                                                                           \
    void sha##V##_final(sha##V##_ctx* ctx, uint8_t* digest) {                                   \
        Sha##V::Final(ctx, digest);                                                             \
    }                                                                                           \
    void sha##V(const uint8_t* message, uint32_t len, uint8_t* digest) {                        \
        Sha##V::Hash(message, len, digest);                                                     \
    }

VH_DEFINE_SHA(224, 256)
VH_DEFINE_SHA(256, 256)
VH_DEFINE_SHA(384, 512)
VH_DEFINE_SHA(512, 512)

#undef VH_DEFINE_SHA
