// Page compression throughput on 64 KiB pages of game data (argument: the kind of pages, see PageKind),
// beside zlib's own raw deflate and inflate of the same bytes in the same run (zlib's streams reset between
// pages, not rebuilt, so the baseline pays no set-up per page either).
#include "stream/Compression.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "support/GameData.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr uint32_t kPageSize = 64 * 1024;
constexpr int kPageCount = 16;

// Page kinds, by the benchmark's argument: one kind of resource each, or the pages of a whole game's
// archive (the four kinds in turn), which the goals are set on.
enum PageKind { kScenePages = 0, kScriptPages = 1, kDialogPages = 2, kMeshPages = 3, kGamePages = 4, kKindCount };

std::vector<std::vector<unsigned char>> MakePages(int64_t kind) {
    const size_t total = size_t(kPageSize) * kPageCount;
    std::vector<uint8_t> all;
    switch (kind) {
        case kScenePages: all = GameData::SceneBytes(total); break;
        case kScriptPages: all = GameData::ScriptBytes(total); break;
        case kDialogPages: all = GameData::DialogBytes(total); break;
        case kMeshPages: all = GameData::MeshBytes(total); break;
        default: all = GameData::MixedPages(kPageSize, kPageCount); break;
    }
    std::vector<std::vector<unsigned char>> pages(kPageCount);
    for (int i = 0; i < kPageCount; ++i)
        pages[i].assign(all.begin() + size_t(i) * kPageSize, all.begin() + size_t(i + 1) * kPageSize);
    return pages;
}

const std::vector<std::vector<unsigned char>>& Pages(int64_t kind) {
    static std::vector<std::vector<unsigned char>> pages[kKindCount];
    if (pages[kind].empty()) pages[kind] = MakePages(kind);
    return pages[kind];
}

// Each page compressed once by zlib's raw deflate at level 1: the input of both inflate rows.
std::vector<std::vector<unsigned char>> ZlibPackPages(int64_t kind) {
    std::vector<std::vector<unsigned char>> out;
    for (const auto& page : Pages(kind)) {
        z_stream stream{};
        deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::vector<unsigned char> bytes(deflateBound(&stream, page.size()));
        stream.next_in = const_cast<unsigned char*>(page.data());
        stream.avail_in = uInt(page.size());
        stream.next_out = bytes.data();
        stream.avail_out = uInt(bytes.size());
        deflate(&stream, Z_FINISH);
        bytes.resize(stream.total_out);
        deflateEnd(&stream);
        out.push_back(std::move(bytes));
    }
    return out;
}

const std::vector<std::vector<unsigned char>>& PackedPages(int64_t kind) {
    static std::vector<std::vector<unsigned char>> packed[kKindCount];
    if (packed[kind].empty()) packed[kind] = ZlibPackPages(kind);
    return packed[kind];
}

void SetPageCounters(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * kPageSize * kPageCount);
    state.counters["pages"] =
        benchmark::Counter(double(state.iterations()) * kPageCount, benchmark::Counter::kIsRate);
}

void BM_PageDecompress(benchmark::State& state) {
    const auto& packed = PackedPages(state.range(0));
    std::vector<unsigned char> out(kPageSize);
    for (auto _ : state) {
        for (const auto& page : packed) {
            uint32_t size = kPageSize;
            if (!Compression::ZlibDecompress(out.data(), &size, page.data(), uint32_t(page.size())))
                state.SkipWithError("page did not decode");
        }
        benchmark::ClobberMemory();
    }
    SetPageCounters(state);
}
BENCHMARK(BM_PageDecompress)->DenseRange(kScenePages, kGamePages);

void BM_BaselineZlibRawInflate(benchmark::State& state) {
    const auto& packed = PackedPages(state.range(0));
    std::vector<unsigned char> out(kPageSize);
    z_stream stream{};
    inflateInit2(&stream, -15);
    for (auto _ : state) {
        for (const auto& page : packed) {
            inflateReset(&stream);
            stream.next_in = const_cast<unsigned char*>(page.data());
            stream.avail_in = uInt(page.size());
            stream.next_out = out.data();
            stream.avail_out = kPageSize;
            if (inflate(&stream, Z_FINISH) != Z_STREAM_END || stream.total_out != kPageSize)
                state.SkipWithError("page did not decode");
        }
        benchmark::ClobberMemory();
    }
    inflateEnd(&stream);
    SetPageCounters(state);
}
BENCHMARK(BM_BaselineZlibRawInflate)->DenseRange(kScenePages, kGamePages);

void BM_PageCompress(benchmark::State& state) {
    const auto& pages = Pages(state.range(0));
    std::vector<unsigned char> out(kPageSize);
    uint64_t packedBytes = 0;
    for (auto _ : state) {
        for (const auto& page : pages) {
            uint32_t size = kPageSize;
            if (!Compression::ZlibCompress(out.data(), &size, page.data(), kPageSize))
                state.SkipWithError("page did not compress");
            packedBytes += size;
        }
        benchmark::ClobberMemory();
    }
    SetPageCounters(state);
    state.counters["ratio"] = double(state.iterations()) * kPageSize * kPageCount / double(packedBytes);
}
BENCHMARK(BM_PageCompress)->DenseRange(kScenePages, kGamePages);

void BM_BaselineZlibRawDeflateLevel1(benchmark::State& state) {
    const auto& pages = Pages(state.range(0));
    std::vector<unsigned char> out(kPageSize);
    uint64_t packedBytes = 0;
    z_stream stream{};
    deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    for (auto _ : state) {
        for (const auto& page : pages) {
            deflateReset(&stream);
            stream.next_in = const_cast<unsigned char*>(page.data());
            stream.avail_in = kPageSize;
            stream.next_out = out.data();
            stream.avail_out = kPageSize;
            if (deflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("page did not compress");
            packedBytes += stream.total_out;
        }
        benchmark::ClobberMemory();
    }
    deflateEnd(&stream);
    SetPageCounters(state);
    state.counters["ratio"] = double(state.iterations()) * kPageSize * kPageCount / double(packedBytes);
}
BENCHMARK(BM_BaselineZlibRawDeflateLevel1)->DenseRange(kScenePages, kGamePages);

}  // namespace

// The goals hold for the pages of a game's archive; the single kinds show how the gain depends on the
// bytes (float-heavy scene records gain least).
VH_BENCH_RATIO("BM_PageDecompress/4", "BM_BaselineZlibRawInflate/4", 2.0);
VH_BENCH_RATIO("BM_PageCompress/4", "BM_BaselineZlibRawDeflateLevel1/4", 1.0);
VH_BENCH_RATIO("BM_PageDecompress/0", "BM_BaselineZlibRawInflate/0", 0.0);
VH_BENCH_RATIO("BM_PageDecompress/1", "BM_BaselineZlibRawInflate/1", 0.0);
VH_BENCH_RATIO("BM_PageDecompress/2", "BM_BaselineZlibRawInflate/2", 0.0);
VH_BENCH_RATIO("BM_PageDecompress/3", "BM_BaselineZlibRawInflate/3", 0.0);
VH_BENCH_RATIO("BM_PageCompress/0", "BM_BaselineZlibRawDeflateLevel1/0", 1.0);
VH_BENCH_RATIO("BM_PageCompress/1", "BM_BaselineZlibRawDeflateLevel1/1", 1.0);
VH_BENCH_RATIO("BM_PageCompress/2", "BM_BaselineZlibRawDeflateLevel1/2", 1.0);
VH_BENCH_RATIO("BM_PageCompress/3", "BM_BaselineZlibRawDeflateLevel1/3", 1.0);
