// Symbol construction and checksum throughput, each beside the library routine a user would call for
// the same result in the same run: ISA-L's CRC-64/ECMA-182 (the same polynomial, bit order and register;
// it complements the register on the way in and out, so the baseline complements around it), zlib's
// crc32, and OpenSSL's digests for SHA-256 and MD5. Symbols hash short names with case folding, which no
// library offers: the baseline folds each name into a buffer and hands that to ISA-L, and a plain
// byte-at-a-time loop over the same tables is shown beside it.
#include <benchmark/benchmark.h>
#include <isa-l/crc64.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/text/CRC32.h"
#include "foundation/text/CRC64.h"
#include "foundation/text/MD5.h"
#include "foundation/text/SHA2.h"
#include "foundation/text/Symbol.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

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

// The engine's CRC-64 through ISA-L, which complements the register before and after.
uint64_t LibraryCrc64(uint64_t crc, const uint8_t* p, size_t n) { return ~crc64_ecma_norm(~crc, p, n); }

uint64_t LibraryCrc64CaseInsensitive(uint64_t crc, const std::string& text) {
    uint8_t folded[64];
    const size_t n = text.size() < sizeof folded ? text.size() : sizeof folded;
    for (size_t i = 0; i < n; ++i) folded[i] = CRCToLower[uint8_t(text[i])];
    return LibraryCrc64(crc, folded, n);
}

// The baselines must give the engine's values, or they would measure other work. Checked once, by the
// first baseline that runs.
void CheckBaselines() {
    static const bool agree = [] {
        const auto& names = Names();
        const auto& b = Buffer();
        bool agree = LibraryCrc64(0, b.data(), b.size()) == CRC64(0, b.data(), uint32_t(b.size())) &&
                     crc32(0, b.data(), uInt(b.size())) == CRC32(0, b.data(), uint32_t(b.size()));
        for (const auto& n : names) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(n.data());
            agree = agree && LibraryCrc64CaseInsensitive(0, n) == Symbol(n.c_str()).GetCRC() &&
                    PlainCrc64CaseInsensitive(0, n.c_str()) == Symbol(n.c_str()).GetCRC() &&
                    LibraryCrc64(0, bytes, n.size()) == CRC64(0, bytes, uint32_t(n.size())) &&
                    crc32(0, bytes, uInt(n.size())) == CRC32(0, bytes, uint32_t(n.size()));
        }
        return agree;
    }();
    if (!agree) {
        std::fprintf(stderr, "bench_Text: a baseline disagrees with the engine\n");
        std::abort();
    }
}

void BM_Symbol_Engine(benchmark::State& state) {
    const auto& names = Names();
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(Symbol(n.c_str()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_Symbol_Engine);

void BM_Symbol_ByteAtATime(benchmark::State& state) {
    CheckBaselines();
    const auto& names = Names();
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(PlainCrc64CaseInsensitive(0, n.c_str()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_Symbol_ByteAtATime);

void BM_Symbol_FoldThenLibrary(benchmark::State& state) {
    CheckBaselines();
    const auto& names = Names();
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(LibraryCrc64CaseInsensitive(0, n));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_Symbol_FoldThenLibrary);

void BM_CRC64_Engine(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(CRC64(0, b.data(), uint32_t(b.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_CRC64_Engine);

void BM_CRC64_ISAL(benchmark::State& state) {
    CheckBaselines();
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(LibraryCrc64(0, b.data(), b.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_CRC64_ISAL);

void BM_CRC32_Engine(benchmark::State& state) {
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(CRC32(0, b.data(), uint32_t(b.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_CRC32_Engine);

void BM_CRC32_Zlib(benchmark::State& state) {
    CheckBaselines();
    const auto& b = Buffer();
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, b.data(), uInt(b.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}
BENCHMARK(BM_CRC32_Zlib);

// The same checksums over the short names above (8 to 40 bytes, case kept): most engine hashes are of
// names, where a routine's set-up costs more than its loop.
void BM_CRC64Short_Engine(benchmark::State& state) {
    const auto& names = Names();
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(CRC64(0, n.data(), uint32_t(n.size())));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_CRC64Short_Engine);

void BM_CRC64Short_ISAL(benchmark::State& state) {
    CheckBaselines();
    const auto& names = Names();
    for (auto _ : state)
        for (const auto& n : names)
            benchmark::DoNotOptimize(LibraryCrc64(0, reinterpret_cast<const uint8_t*>(n.data()), n.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_CRC64Short_ISAL);

void BM_CRC32Short_Engine(benchmark::State& state) {
    const auto& names = Names();
    for (auto _ : state)
        for (const auto& n : names) benchmark::DoNotOptimize(CRC32(0, n.data(), uint32_t(n.size())));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_CRC32Short_Engine);

void BM_CRC32Short_Zlib(benchmark::State& state) {
    CheckBaselines();
    const auto& names = Names();
    for (auto _ : state)
        for (const auto& n : names)
            benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(n.data()), uInt(n.size())));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_CRC32Short_Zlib);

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

VH_BENCH_RATIO("BM_Symbol_Engine", "BM_Symbol_FoldThenLibrary", 0.8);
VH_BENCH_RATIO("BM_CRC64_Engine", "BM_CRC64_ISAL", 0.5);
VH_BENCH_RATIO("BM_CRC32_Engine", "BM_CRC32_Zlib", 0.5);
