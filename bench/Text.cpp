// Symbol construction and checksum throughput, each beside a baseline in the same run: a plain
// byte-at-a-time CRC for Symbol, CRC-64 and CRC-32, and OpenSSL's digests for SHA-256 and MD5.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/text/CRC32.h"
#include "foundation/text/CRC64.h"
#include "foundation/text/MD5.h"
#include "foundation/text/SHA2.h"
#include "foundation/text/Symbol.h"

namespace {

// Names of 8 to 40 bytes in mixed case, the shape of resource and property names.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names = [] {
        std::mt19937 rng(1234);
        const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./";
        std::vector<std::string> v(1024);
        for (auto& s : v) {
            const size_t len = 8 + rng() % 33;
            for (size_t i = 0; i < len; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
        }
        return v;
    }();
    return names;
}

const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> v(1 << 20);
        std::mt19937 rng(99);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        return v;
    }();
    return buffer;
}

uint64_t PlainCrc64CaseInsensitive(uint64_t crc, const char* text) {
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
        crc = (crc << 8) ^ CRC64_Table[(crc >> 56) ^ CRCToLower[*p]];
    return crc;
}

uint64_t PlainCrc64(uint64_t crc, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ CRC64_Table[(crc >> 56) ^ p[i]];
    return crc;
}

uint32_t PlainCrc32(uint32_t crc, const uint8_t* p, size_t n) {
    uint32_t r = ~crc;
    for (size_t i = 0; i < n; ++i) r = (r >> 8) ^ CRCTable[(r ^ p[i]) & 0xFF];
    return ~r;
}

void BM_Symbol_Engine(benchmark::State& state) {
    const auto& names = Names();
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(Symbol(n.c_str()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_Symbol_Engine);

void BM_Symbol_ByteAtATime(benchmark::State& state) {
    const auto& names = Names();
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(PlainCrc64CaseInsensitive(0, n.c_str()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_Symbol_ByteAtATime);

void BM_CRC64_Engine(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(CRC64(0, b.data(), uint32_t(b.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_CRC64_Engine);

void BM_CRC64_ByteAtATime(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(PlainCrc64(0, b.data(), b.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_CRC64_ByteAtATime);

void BM_CRC32_Engine(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(CRC32(0, b.data(), uint32_t(b.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_CRC32_Engine);

void BM_CRC32_ByteAtATime(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(PlainCrc32(0, b.data(), b.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_CRC32_ByteAtATime);

void BM_SHA256_Engine(benchmark::State& state) {
    const auto& b = Buffer();
    uint8_t digest[32];
    for (auto _ : state) {
        sha256(b.data(), uint32_t(b.size()), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_SHA256_Engine);

void BM_SHA256_OpenSSL(benchmark::State& state) {
    const auto& b = Buffer();
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(b.data(), b.size(), digest, &n, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_SHA256_OpenSSL);

void BM_MD5_Engine(benchmark::State& state) {
    const auto& b = Buffer();
    uint8_t digest[16];
    for (auto _ : state) {
        VHMD5_CTX ctx;
        VHMD5_Init(&ctx);
        VHMD5_Update(&ctx, b.data(), uint32_t(b.size()));
        VHMD5_Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_MD5_Engine);

void BM_MD5_OpenSSL(benchmark::State& state) {
    const auto& b = Buffer();
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(b.data(), b.size(), digest, &n, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_MD5_OpenSSL);

}  // namespace
