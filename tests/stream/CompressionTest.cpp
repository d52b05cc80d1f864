#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "stream/Compression.h"

namespace {

constexpr uint32_t kPageSize = 64 * 1024;

// Structured, compressible content like a page of saved game data: records of ids, coordinates, flags
// and names from a small vocabulary.
std::vector<unsigned char> GamePage(uint32_t size, uint32_t seed) {
    static const char* const kNames[] = {"door_cellar", "lantern",    "guard_captain", "barrel",
                                         "key_brass",   "torch_wall", "cart_wheel",    "banner_red"};
    std::vector<unsigned char> page;
    page.reserve(size);
    while (page.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t record[4] = {seed >> 20, (seed >> 8) & 0x3FF, 0x3F800000u, seed & 7};
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(record);
        page.insert(page.end(), bytes, bytes + sizeof record);
        const char* name = kNames[seed % 8];
        page.insert(page.end(), name, name + std::strlen(name) + 1);
    }
    page.resize(size);
    return page;
}

std::vector<unsigned char> NoiseBytes(uint32_t size, uint32_t seed) {
    std::vector<unsigned char> bytes(size);
    for (auto& byte : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        byte = static_cast<unsigned char>(seed);
    }
    return bytes;
}

std::vector<unsigned char> Compress(const std::vector<unsigned char>& plain) {
    std::vector<unsigned char> packed(plain.size() + 1024);
    uint32_t size = static_cast<uint32_t>(packed.size());
    EXPECT_TRUE(
        Compression::ZlibCompress(packed.data(), &size, plain.data(), static_cast<uint32_t>(plain.size())));
    packed.resize(size);
    return packed;
}

// zlib's own one-shot raw deflate (no header) at `level`.
std::vector<unsigned char> ZlibRawDeflate(const std::vector<unsigned char>& plain, int level) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> packed(deflateBound(&stream, plain.size()));
    stream.next_in = const_cast<unsigned char*>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

bool ZlibRawInflate(const std::vector<unsigned char>& packed, std::vector<unsigned char>& plain) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    stream.next_in = const_cast<unsigned char*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = plain.data();
    stream.avail_out = static_cast<uInt>(plain.size());
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.total_out == plain.size();
    inflateEnd(&stream);
    return whole;
}

bool Decompress(const std::vector<unsigned char>& packed, std::vector<unsigned char>& plain) {
    uint32_t size = static_cast<uint32_t>(plain.size());
    const bool ok =
        Compression::ZlibDecompress(plain.data(), &size, packed.data(), static_cast<uint32_t>(packed.size()));
    EXPECT_EQ(size, plain.size()) << "the expected size is never changed";
    return ok;
}

}  // namespace

TEST(Compression, PageRoundTripsOnlyAtItsExactSize) {
    const std::vector<unsigned char> page = GamePage(kPageSize, 1);
    const std::vector<unsigned char> packed = Compress(page);
    EXPECT_LT(packed.size(), page.size() / 2);

    std::vector<unsigned char> out(kPageSize);
    ASSERT_TRUE(Decompress(packed, out));
    EXPECT_EQ(out, page);

    for (uint32_t size : {kPageSize - 1, kPageSize + 1}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> wrong(size);
        EXPECT_FALSE(Decompress(packed, wrong));
    }
}

TEST(Compression, StoredBlockInflates) {
    const std::vector<unsigned char> stored = {0x01, 0x04, 0x00, 0xFB, 0xFF, 0x41, 0x42, 0x43, 0x00};
    std::vector<unsigned char> out(4);
    ASSERT_TRUE(Decompress(stored, out));
    EXPECT_EQ(0, std::memcmp(out.data(), "ABC", 4));
}

TEST(Compression, DamagedStreamsAreRejected) {
    const std::vector<unsigned char> page = GamePage(kPageSize, 2);
    const std::vector<unsigned char> packed = Compress(page);

    std::vector<unsigned char> zlibWrapped(compressBound(kPageSize));
    uLongf wrappedSize = zlibWrapped.size();
    ASSERT_EQ(compress2(zlibWrapped.data(), &wrappedSize, page.data(), kPageSize, 1), Z_OK);
    zlibWrapped.resize(wrappedSize);

    std::vector<unsigned char> truncated(packed.begin(), packed.begin() + packed.size() / 2);
    std::vector<unsigned char> badLength = {0x01, 0x04, 0x00, 0xFA, 0xFF, 0x41, 0x42, 0x43, 0x00};
    const struct {
        const char* name;
        const std::vector<unsigned char>& bytes;
    } cases[] = {{"zlib header", zlibWrapped}, {"truncated", truncated}, {"stored length check", badLength}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> out(c.bytes.size() == badLength.size() ? 4 : kPageSize);
        EXPECT_FALSE(Decompress(c.bytes, out));
    }
    std::vector<unsigned char> out(kPageSize);
    EXPECT_FALSE(Decompress({}, out)) << "empty input";
}

TEST(Compression, PagesInterchangeWithZlibRawStreams) {
    const std::vector<unsigned char> page = GamePage(kPageSize, 3);
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        std::vector<unsigned char> out(kPageSize);
        ASSERT_TRUE(Decompress(ZlibRawDeflate(page, level), out));
        EXPECT_EQ(out, page);
    }
    std::vector<unsigned char> out(kPageSize);
    ASSERT_TRUE(ZlibRawInflate(Compress(page), out));
    EXPECT_EQ(out, page);
}

TEST(Compression, IncompressibleInputDoesNotFitAndKeepsCapacity) {
    const std::vector<unsigned char> noise = NoiseBytes(kPageSize, 99);
    for (uint32_t capacity : {kPageSize, kPageSize / 2, 1u}) {
        SCOPED_TRACE(capacity);
        std::vector<unsigned char> dest(capacity);
        uint32_t size = capacity;
        EXPECT_FALSE(Compression::ZlibCompress(dest.data(), &size, noise.data(), kPageSize));
        EXPECT_EQ(size, capacity);
    }
    uint32_t size = 100;
    EXPECT_FALSE(Compression::ZlibCompress(nullptr, &size, noise.data(), kPageSize));
    EXPECT_EQ(size, 100u);
    std::vector<unsigned char> dest(kPageSize * 2);
    EXPECT_FALSE(Compression::ZlibCompress(dest.data(), nullptr, noise.data(), kPageSize));
}

// Page jobs compress and decompress on many worker threads at once; each thread has its own codecs.
TEST(Compression, ManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kPagesPerThread = 12;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < kPagesPerThread; ++i) {
                const std::vector<unsigned char> page =
                    GamePage(kPageSize / 4 + 1000 * i, static_cast<uint32_t>(t * 100 + i));
                std::vector<unsigned char> packed(page.size());
                uint32_t packedSize = static_cast<uint32_t>(packed.size());
                std::vector<unsigned char> out(page.size());
                uint32_t outSize = static_cast<uint32_t>(out.size());
                if (!Compression::ZlibCompress(packed.data(), &packedSize, page.data(),
                                               static_cast<uint32_t>(page.size())) ||
                    !Compression::ZlibDecompress(out.data(), &outSize, packed.data(), packedSize) ||
                    out != page)
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}
