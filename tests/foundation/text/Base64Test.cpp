#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/text/Base64.h"

namespace {

std::string Enc(const std::string& in) {
    uint32_t n = 99;
    std::unique_ptr<char[]> out(Base64::Encode(in.data(), static_cast<uint32_t>(in.size()), n));
    EXPECT_NE(out, nullptr);
    return std::string(out.get(), n);
}

// The decoded bytes, or "<null>" when decoding fails.
std::string Dec(const std::string& in) {
    uint32_t n = 99;
    std::unique_ptr<uint8_t[]> out(Base64::Decode(in.data(), static_cast<uint32_t>(in.size()), n));
    if (!out) {
        EXPECT_EQ(n, 0u);
        return "<null>";
    }
    return std::string(reinterpret_cast<const char*>(out.get()), n);
}

}  // namespace

// RFC 4648 section 10, both ways, plus the three-byte groups of "Man".
TEST(Base64, Rfc4648Vectors) {
    const char* cases[][2] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"},
                              {"Man", "TWFu"},
                              {"M", "TQ=="},
                              {"Ma", "TWE="}};
    for (auto& c : cases) {
        EXPECT_EQ(Enc(c[0]), c[1]);
        EXPECT_EQ(Dec(c[1]), c[0]);
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (size_t len : {255u, 256u, 254u}) EXPECT_EQ(Dec(Enc(all.substr(0, len))), all.substr(0, len));
}

TEST(Base64, BadInputFails) {
    const char* bad[] = {
        "Zm9vY",     // length not a multiple of 4
        "Zm9v!mFy",  // character outside the alphabet
        "Zm 9",      // space
        "Zm9\n",     // line break
        "Zm=v",      // padding followed by data
        "Z===",      // three padding characters
        "====",      // padding only
        "Zg==Zg==",  // padding in the middle
    };
    for (const char* b : bad) EXPECT_EQ(Dec(b), "<null>") << b;
    std::string withNul("Zm\0v", 4);
    EXPECT_EQ(Dec(withNul), "<null>");
}

TEST(Base64, DecodeOfNothingDoesNotReadTheText) {
    uint32_t n = 5;
    std::unique_ptr<uint8_t[]> out(Base64::Decode(nullptr, 0, n));
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(n, 0u);
}
