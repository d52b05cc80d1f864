#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DigestTestUtil.h"
#include "foundation/text/MD5.h"

namespace {

std::string Md5(const void* data, uint32_t len, uint32_t piece) {
    VHMD5_CTX ctx;
    VHMD5_Init(&ctx);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t pos = 0; pos < len; pos += piece) VHMD5_Update(&ctx, p + pos, std::min(piece, len - pos));
    uint8_t digest[16];
    VHMD5_Final(digest, &ctx);
    return HexOf(digest, 16);
}

}  // namespace

// RFC 1321 test suite entries.
TEST(MD5, Rfc1321Vectors) {
    EXPECT_EQ(Md5("", 0, 1), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5("abc", 3, 3), "900150983cd24fb0d6963f7d28e17f72");
    const char* digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    EXPECT_EQ(Md5(digits, 80, 80), "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(MD5, UpdatesInPiecesGiveTheOneShotDigest) {
    std::vector<uint8_t> msg(500);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 13 + 1);
    const std::string whole = Md5(msg.data(), 500, 500);
    for (uint32_t piece : {1u, 63u, 64u, 65u}) EXPECT_EQ(Md5(msg.data(), 500, piece), whole) << piece;
}
