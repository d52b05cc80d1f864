#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DigestTestUtil.h"
#include "foundation/text/SHA2.h"

namespace {

struct Variant {
    const char* name;
    uint32_t digestSize;
    void (*oneShot)(const uint8_t*, uint32_t, uint8_t*);
    std::string (*pieces)(const std::vector<uint8_t>&, uint32_t);
};

template <typename Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, const uint8_t*, uint32_t),
          void (*Final)(Ctx*, uint8_t*), uint32_t DigestSize>
std::string InPieces(const std::vector<uint8_t>& msg, uint32_t piece) {
    Ctx ctx;
    Init(&ctx);
    for (size_t pos = 0; pos < msg.size(); pos += piece) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, msg.size() - pos));
        Update(&ctx, msg.data() + pos, n);
    }
    uint8_t digest[64];
    Final(&ctx, digest);
    return HexOf(digest, DigestSize);
}

const Variant kVariants[] = {
    {"sha224", SHA224_DIGEST_SIZE, sha224,
     InPieces<sha224_ctx, sha224_init, sha224_update, sha224_final, SHA224_DIGEST_SIZE>},
    {"sha256", SHA256_DIGEST_SIZE, sha256,
     InPieces<sha256_ctx, sha256_init, sha256_update, sha256_final, SHA256_DIGEST_SIZE>},
    {"sha384", SHA384_DIGEST_SIZE, sha384,
     InPieces<sha384_ctx, sha384_init, sha384_update, sha384_final, SHA384_DIGEST_SIZE>},
    {"sha512", SHA512_DIGEST_SIZE, sha512,
     InPieces<sha512_ctx, sha512_init, sha512_update, sha512_final, SHA512_DIGEST_SIZE>},
};

std::string OneShot(const Variant& v, const char* text) {
    uint8_t digest[64];
    v.oneShot(Bytes(text), static_cast<uint32_t>(std::strlen(text)), digest);
    return HexOf(digest, v.digestSize);
}

}  // namespace

// FIPS 180-2 vectors: the empty message, "abc" and the two-block messages (padding spills into a second
// block).
TEST(SHA2, PublishedVectors) {
    struct Case {
        int variant;
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {0, "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
        {0, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {1, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {1, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {2, "",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {2, "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {3, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
         "63b931bd47417a81a538327af927da3e"},
        {3, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
        {3,
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmn"
         "opqrstnopqrstu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
         "c7d329eeb6dd26545e96e55b874be909"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OneShot(kVariants[c.variant], c.text), c.digest)
            << kVariants[c.variant].name << " " << c.text;
}

TEST(SHA2, UpdatesInPiecesGiveTheOneShotDigest) {
    std::vector<uint8_t> msg(1000);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 7 + 3);
    for (const Variant& v : kVariants) {
        uint8_t digest[64];
        v.oneShot(msg.data(), static_cast<uint32_t>(msg.size()), digest);
        const std::string whole = HexOf(digest, v.digestSize);
        for (uint32_t piece : {1u, 63u, 64u, 65u, 127u, 128u, 129u})
            EXPECT_EQ(v.pieces(msg, piece), whole) << v.name << " piece " << piece;
    }
}

// The final block carries the whole message length in bits: a length past 2^32 bits must reach the
// upper bytes of the length field instead of being cut to 32 bits.
TEST(SHA2, LengthFieldHoldsLengthsBeyond32Bits) {
    sha256_ctx c256;
    sha256_init(&c256);
    c256.tot_len = 0x100000000ull;  // as if 4 GiB had been absorbed
    uint8_t digest[64];
    sha256_final(&c256, digest);
    const uint8_t expect256[8] = {0, 0, 0, 0x08, 0, 0, 0, 0};  // 2^35 bits
    EXPECT_EQ(HexOf(c256.block + 56, 8), HexOf(expect256, 8));

    sha512_ctx c512;
    sha512_init(&c512);
    c512.tot_len = 0x2000000000000000ull;  // 2^61 bytes = 2^64 bits: the upper half of the 128-bit field
    sha512_final(&c512, digest);
    const uint8_t expect512[16] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(HexOf(c512.block + 112, 16), HexOf(expect512, 16));
}
