// Block cipher throughput on 64 KiB pages, the unit that container page jobs decipher, beside a baseline
// in the same run: the same page put through the single-block primitive one call per block.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "stream/Blowfish.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr uint32_t kPageSize = 64 * 1024;

std::vector<unsigned char> RandomPage() {
    std::vector<unsigned char> page(kPageSize);
    std::mt19937 rng(5);
    for (auto& byte : page) byte = static_cast<unsigned char>(rng());
    return page;
}

void BM_CipherEncryptPage(benchmark::State& state) {
    Ptr<Blowfish> cipher = new Blowfish("benchmark page key");
    std::vector<unsigned char> page = RandomPage();
    for (auto _ : state) {
        cipher->Encrypt(page.data(), kPageSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPageSize);
}
BENCHMARK(BM_CipherEncryptPage);

void BM_CipherDecryptPage(benchmark::State& state) {
    Ptr<Blowfish> cipher = new Blowfish("benchmark page key");
    std::vector<unsigned char> page = RandomPage();
    for (auto _ : state) {
        cipher->Decrypt(page.data(), kPageSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPageSize);
}
BENCHMARK(BM_CipherDecryptPage);

// The textbook way: each block's halves loaded, enciphered by a call of the single-block primitive and
// stored back.
void BM_BaselineBlockCallsPage(benchmark::State& state) {
    Ptr<Blowfish> cipher = new Blowfish("benchmark page key");
    std::vector<unsigned char> page = RandomPage();
    for (auto _ : state) {
        for (uint32_t offset = 0; offset < kPageSize; offset += 8) {
            uint32_t halves[2];
            std::memcpy(halves, page.data() + offset, 8);
            cipher->BF_En(&halves[0], &halves[1]);
            std::memcpy(page.data() + offset, halves, 8);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPageSize);
}
BENCHMARK(BM_BaselineBlockCallsPage);

}  // namespace

VH_BENCH_RATIO("BM_CipherEncryptPage", "BM_BaselineBlockCallsPage", 1.0);
VH_BENCH_RATIO("BM_CipherDecryptPage", "BM_BaselineBlockCallsPage", 1.0);
