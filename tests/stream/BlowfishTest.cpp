#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "stream/Blowfish.h"

namespace {

struct BlockVector {
    const char* key;  // text key: no NUL bytes
    uint32_t left;
    uint32_t right;
    uint32_t cipherLeft;
    uint32_t cipherRight;
};

// Published test vectors of the textbook cipher, keys given as their bytes.
const BlockVector kPublishedVectors[] = {
    {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 0xFFFFFFFF, 0xFFFFFFFF, 0x51866FD5, 0xB85ECB8A},
    {"\x01\x23\x45\x67\x89\xAB\xCD\xEF", 0x11111111, 0x11111111, 0x61F9C380, 0x2281B096},
    {"\xFE\xDC\xBA\x98\x76\x54\x32\x10", 0x01234567, 0x89ABCDEF, 0x0ACEAB0F, 0xC6A0A28D},
    {"abcdefghijklmnopqrstuvwxyz", 0x424C4F57, 0x46495348, 0x324ED0FE, 0xF413A203},  // "BLOWFISH"
};

std::vector<unsigned char> PatternBytes(size_t size, uint32_t seed) {
    std::vector<unsigned char> bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(seed >> 24);
    }
    return bytes;
}

bool SameTables(const Blowfish& a, const Blowfish& b) {
    if (std::memcmp(a.GetSubkeys(), b.GetSubkeys(), Blowfish::kNumSubkeys * sizeof(uint32_t)) != 0)
        return false;
    for (int box = 0; box < 4; ++box)
        if (std::memcmp(a.GetSBox(box), b.GetSBox(box), 256 * sizeof(uint32_t)) != 0) return false;
    return true;
}

// Leaves the process-wide cipher and the key setting as a fresh process has them.
class BlowfishGlobalTest : public ::testing::Test {
protected:
    void TearDown() override {
        Blowfish::Shutdown();
        Blowfish::ResetBuiltInKey();
    }
};

}  // namespace

TEST(Blowfish, SingleBlockMatchesPublishedVectors) {
    for (const BlockVector& v : kPublishedVectors) {
        SCOPED_TRACE(v.key);
        Ptr<Blowfish> cipher = new Blowfish(v.key);
        uint32_t left = v.left;
        uint32_t right = v.right;
        cipher->BF_En(&left, &right);
        EXPECT_EQ(left, v.cipherLeft);
        EXPECT_EQ(right, v.cipherRight);
        cipher->BF_De(&left, &right);
        EXPECT_EQ(left, v.left);
        EXPECT_EQ(right, v.right);
    }
}

// A buffer holds each half little-endian, and the enciphered halves change places.
TEST(Blowfish, BufferLayoutIsLittleEndianHalves) {
    Ptr<Blowfish> cipher = new Blowfish("\xFE\xDC\xBA\x98\x76\x54\x32\x10");
    unsigned char block[16] = {0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89,
                               0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89};
    const unsigned char expected[8] = {0x0F, 0xAB, 0xCE, 0x0A, 0x8D, 0xA2, 0xA0, 0xC6};
    cipher->Encrypt(block, sizeof block);
    EXPECT_EQ(0, std::memcmp(block, expected, 8));
    EXPECT_EQ(0, std::memcmp(block + 8, expected, 8)) << "blocks are not chained";
    cipher->Decrypt(block, 8);
    const unsigned char plain[8] = {0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89};
    EXPECT_EQ(0, std::memcmp(block, plain, 8));
    EXPECT_EQ(0, std::memcmp(block + 8, expected, 8));

    // 61F9C380 2281B096 as a buffer: each half little-endian, the halves crossed.
    Ptr<Blowfish> second = new Blowfish("\x01\x23\x45\x67\x89\xAB\xCD\xEF");
    unsigned char ones[8] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    const unsigned char expectedOnes[8] = {0x80, 0xC3, 0xF9, 0x61, 0x96, 0xB0, 0x81, 0x22};
    second->Encrypt(ones, sizeof ones);
    EXPECT_EQ(0, std::memcmp(ones, expectedOnes, 8));
}

TEST(Blowfish, LengthNotMultipleOfBlockLeavesBufferUnchanged) {
    Ptr<Blowfish> cipher = new Blowfish("engine");
    for (uint32_t length : {1u, 7u, 12u, 15u, 65535u}) {
        SCOPED_TRACE(length);
        const std::vector<unsigned char> original = PatternBytes(length, length);
        std::vector<unsigned char> buffer = original;
        cipher->Encrypt(buffer.data(), length);
        EXPECT_EQ(buffer, original);
        cipher->Decrypt(buffer.data(), length);
        EXPECT_EQ(buffer, original);
    }
}

TEST(Blowfish, DecryptReversesEncrypt) {
    Ptr<Blowfish> cipher = new Blowfish("a key of some length, used for a page");
    for (uint32_t length : {0u, 8u, 24u, 65536u}) {
        SCOPED_TRACE(length);
        const std::vector<unsigned char> original = PatternBytes(length, 7);
        std::vector<unsigned char> buffer = original;
        cipher->Encrypt(buffer.data(), length);
        if (length) {
            EXPECT_NE(buffer, original);
        }
        cipher->Decrypt(buffer.data(), length);
        EXPECT_EQ(buffer, original);
    }
}

TEST(Blowfish, EmptyKeyKeepsInitialTables) {
    Ptr<Blowfish> empty = new Blowfish("");
    Ptr<Blowfish> null = new Blowfish(nullptr);
    // First and last digits of the pi-derived tables.
    EXPECT_EQ(empty->GetSubkeys()[0], 0x243F6A88u);
    EXPECT_EQ(empty->GetSubkeys()[17], 0x8979FB1Bu);
    EXPECT_EQ(empty->GetSBox(0)[0], 0xD1310BA6u);
    EXPECT_EQ(empty->GetSBox(3)[255], 0x3AC372E6u);
    EXPECT_TRUE(SameTables(*empty, *null));

    Ptr<Blowfish> keyed = new Blowfish("x");
    keyed->Init("");
    EXPECT_TRUE(SameTables(*keyed, *empty)) << "re-keying starts from the initial tables";
}

TEST(Blowfish, KeyBytesPastSeventyTwoDoNotMatter) {
    std::string key72;
    for (int i = 0; i < 72; ++i) key72 += static_cast<char>('a' + i % 26);
    Ptr<Blowfish> shortKey = new Blowfish(key72.c_str());
    Ptr<Blowfish> longKey = new Blowfish((key72 + "ignored tail").c_str());
    Ptr<Blowfish> shorterKey = new Blowfish(key72.substr(0, 71).c_str());
    EXPECT_TRUE(SameTables(*shortKey, *longKey));
    EXPECT_FALSE(SameTables(*shortKey, *shorterKey));
}

TEST_F(BlowfishGlobalTest, SameKeySameTablesByEveryRoute) {
    const char* key = "a replacement built-in key of any length";
    ASSERT_TRUE(Blowfish::SetBuiltInKey(key));
    Blowfish::Initialize();
    Ptr<Blowfish> byConstructor = new Blowfish(key);
    Ptr<Blowfish> byInit = new Blowfish();
    byInit->Init(key);
    Ptr<Blowfish> byDefault = new Blowfish("other");
    byDefault->InitWithDefaultPassword();
    EXPECT_TRUE(SameTables(*Blowfish::Get(), *byConstructor));
    EXPECT_TRUE(SameTables(*byInit, *byConstructor));
    EXPECT_TRUE(SameTables(*byDefault, *byConstructor));

    EXPECT_FALSE(Blowfish::SetBuiltInKey(nullptr));
    byDefault->InitWithDefaultPassword();
    EXPECT_TRUE(SameTables(*byDefault, *byConstructor)) << "a refused key leaves the setting";

    Blowfish::ResetBuiltInKey();
    byDefault->InitWithDefaultPassword();
    EXPECT_FALSE(SameTables(*byDefault, *byConstructor));
    EXPECT_FALSE(SameTables(*byDefault, Blowfish(""))) << "the default key is not empty";
}

TEST_F(BlowfishGlobalTest, GetBeforeInitializeIsKeyedInPlace) {
    Blowfish* early = Blowfish::Get();
    ASSERT_NE(early, nullptr);
    Ptr<Blowfish> holder = early;
    EXPECT_EQ(early->GetSubkeys()[0], 0u) << "not keyed yet";
    Blowfish::Initialize();
    EXPECT_EQ(Blowfish::Get(), early);
    Blowfish defaultKeyed;
    defaultKeyed.InitWithDefaultPassword();
    EXPECT_TRUE(SameTables(*early, defaultKeyed));

    // Shutdown drops only the process-wide reference; the next Get makes a new instance.
    Blowfish::Shutdown();
    EXPECT_EQ(holder->GetSubkeys()[0], defaultKeyed.GetSubkeys()[0]);
    EXPECT_EQ(holder->mRefCount, 1);
}

// Cipher jobs share the process-wide instance: copies of its pointer and page deciphering on many threads.
TEST_F(BlowfishGlobalTest, ManyThreadsShareTheInstance) {
    Blowfish::Initialize();
    const std::vector<unsigned char> plain = PatternBytes(4096, 3);
    std::vector<unsigned char> enciphered = plain;
    Blowfish::Get()->Encrypt(enciphered.data(), static_cast<uint32_t>(enciphered.size()));

    constexpr int kThreads = 8;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                Ptr<Blowfish> cipher = Blowfish::Get();
                std::vector<unsigned char> page = enciphered;
                cipher->Decrypt(page.data(), static_cast<uint32_t>(page.size()));
                if (page != plain) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(Blowfish::Get()->mRefCount, 1);
}
