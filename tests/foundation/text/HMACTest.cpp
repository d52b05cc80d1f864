#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DigestTestUtil.h"
#include "foundation/text/HMAC.h"

namespace {

std::string Mac256(const std::vector<uint8_t>& key, const char* msg, uint32_t macLen) {
    uint8_t mac[32];
    hmac_sha256(key.data(), static_cast<uint32_t>(key.size()), Bytes(msg),
                static_cast<uint32_t>(std::strlen(msg)), mac, macLen);
    return HexOf(mac, macLen);
}

}  // namespace

// RFC 4231 test cases 1, 2, 5 (MAC truncated to 16 bytes) and 6 (a 131-byte key, hashed first).
TEST(HMAC, Rfc4231Sha256) {
    const std::vector<uint8_t> jefe = {'J', 'e', 'f', 'e'};
    EXPECT_EQ(Mac256(std::vector<uint8_t>(20, 0x0b), "Hi There", 32),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(Mac256(jefe, "what do ya want for nothing?", 32),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Mac256(std::vector<uint8_t>(20, 0x0c), "Test With Truncation", 16),
              "a3b6167473100ee06e0c796c2955552b");
    EXPECT_EQ(
        Mac256(std::vector<uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First", 32),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// RFC 4231 case 2 for the other three digests.
TEST(HMAC, Rfc4231OtherDigests) {
    const uint8_t key[] = {'J', 'e', 'f', 'e'};
    const char* msg = "what do ya want for nothing?";
    const uint32_t len = static_cast<uint32_t>(std::strlen(msg));
    uint8_t mac[64];
    hmac_sha224(key, 4, Bytes(msg), len, mac, 28);
    EXPECT_EQ(HexOf(mac, 28), "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44");
    hmac_sha384(key, 4, Bytes(msg), len, mac, 48);
    EXPECT_EQ(
        HexOf(mac, 48),
        "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649");
    hmac_sha512(key, 4, Bytes(msg), len, mac, 64);
    EXPECT_EQ(
        HexOf(mac, 64),
        "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
        "caeab1a34d4a6b4b636e070a38bce737");
}

TEST(HMAC, ReinitGivesTheMacOfAFreshCall) {
    const std::vector<uint8_t> key(70, 0x5a);  // longer than a block, so init hashes it
    hmac_sha256_ctx ctx;
    hmac_sha256_init(&ctx, key.data(), static_cast<uint32_t>(key.size()));
    hmac_sha256_update(&ctx, Bytes("first message"), 13);
    uint8_t first[32];
    hmac_sha256_final(&ctx, first, 32);
    EXPECT_EQ(HexOf(first, 32), Mac256(key, "first message", 32));

    hmac_sha256_reinit(&ctx);
    hmac_sha256_update(&ctx, Bytes("second"), 6);
    uint8_t second[32];
    hmac_sha256_final(&ctx, second, 32);
    EXPECT_EQ(HexOf(second, 32), Mac256(key, "second", 32));
}
