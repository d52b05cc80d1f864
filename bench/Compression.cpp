// Page compression throughput on 64 KiB pages of game data (argument 0: scene records, 1: script text),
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

#include "support/Ratio.h"

namespace {

constexpr uint32_t kPageSize = 64 * 1024;
constexpr int kPageCount = 16;

void Append(std::vector<unsigned char>& out, const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Scene pages, as a serialized scene gives them: per object a length-prefixed name from a small vocabulary
// with a number, a type hash from a handful, a 4x3 transform (rotations near identity, positions spread
// over a level), a few small counters and flags, and now and then a run of keyframe samples.
std::vector<unsigned char> SceneBytes(size_t size) {
    static const char* const kNames[] = {"door_cellar", "lantern_hanging", "guard_captain", "barrel_oak",
                                         "key_brass",   "torch_wall",      "cart_wheel",    "banner_red",
                                         "crate_small", "chair_tavern",    "mug_pewter",    "rope_coil"};
    static const uint64_t kTypeHashes[] = {0x8D4A3B2C1F0E9D8Cull, 0x1122334455667788ull,
                                           0xA5A55A5AF0F00F0Full, 0x0123456789ABCDEFull};
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> position(-500.0f, 500.0f);
    std::uniform_real_distribution<float> tilt(-0.05f, 0.05f);
    std::vector<unsigned char> all;
    all.reserve(size + 4096);
    uint32_t objectId = 1000;
    while (all.size() < size) {
        char name[48];
        const int length =
            std::snprintf(name, sizeof name, "%s_%02u", kNames[rng() % 12], unsigned(rng() % 40));
        const uint32_t nameLength = uint32_t(length);
        Append(all, &nameLength, 4);
        Append(all, name, nameLength);
        Append(all, &kTypeHashes[rng() % 4], 8);
        const uint32_t id = objectId++;
        Append(all, &id, 4);
        const float transform[12] = {1.0f, tilt(rng), 0.0f, tilt(rng),     1.0f, 0.0f,
                                     0.0f, 0.0f,      1.0f, position(rng), 0.0f, position(rng)};
        Append(all, transform, sizeof transform);
        const uint32_t counters[4] = {uint32_t(rng() % 4), uint32_t(rng() % 100), 0u, 0x3u};
        Append(all, counters, sizeof counters);
        if (rng() % 4 == 0) {
            float time = 0.0f;
            float value = position(rng);
            for (int sample = 0; sample < 24; ++sample) {
                time += 1.0f / 30.0f;
                value += tilt(rng);
                const float pair[2] = {time, value};
                Append(all, pair, sizeof pair);
            }
        }
    }
    all.resize(size);
    return all;
}

// Script pages: game logic text, functions over a handful of agents, calls with numbers and names.
std::vector<unsigned char> ScriptBytes(size_t size) {
    static const char* const kAgents[] = {"Guard", "Innkeeper", "Player", "Smith", "Cat", "Door"};
    static const char* const kCalls[] = {"AgentSetPos", "ChorePlay",   "DialogRun",
                                         "SoundPlay",   "WaitForTime", "AgentFacePos"};
    std::mt19937 rng(77);
    std::vector<unsigned char> all;
    all.reserve(size + 4096);
    int function = 0;
    char line[160];
    while (all.size() < size) {
        const char* agent = kAgents[rng() % 6];
        int n = std::snprintf(line, sizeof line, "\nlocal function On%sUse%d(agent)\n", agent, function++);
        Append(all, line, size_t(n));
        const int statements = 2 + int(rng() % 6);
        for (int i = 0; i < statements; ++i) {
            n = std::snprintf(line, sizeof line, "    %s(\"%s\", %d, %.2f)\n", kCalls[rng() % 6],
                              kAgents[rng() % 6], int(rng() % 200), double(rng() % 1000) / 100.0);
            Append(all, line, size_t(n));
        }
        n = std::snprintf(line, sizeof line,
                          "    if gState.count > %d then\n        return true\n    end\nend\n",
                          int(rng() % 10));
        Append(all, line, size_t(n));
    }
    all.resize(size);
    return all;
}

// Page kinds, by the benchmark's argument.
enum PageKind { kScenePages = 0, kScriptPages = 1 };

std::vector<std::vector<unsigned char>> MakePages(PageKind kind) {
    const size_t total = size_t(kPageSize) * kPageCount;
    const std::vector<unsigned char> all = kind == kScenePages ? SceneBytes(total) : ScriptBytes(total);
    std::vector<std::vector<unsigned char>> pages(kPageCount);
    for (int i = 0; i < kPageCount; ++i)
        pages[i].assign(all.begin() + size_t(i) * kPageSize, all.begin() + size_t(i + 1) * kPageSize);
    return pages;
}

const std::vector<std::vector<unsigned char>>& Pages(int64_t kind) {
    static const std::vector<std::vector<unsigned char>> scene = MakePages(kScenePages);
    static const std::vector<std::vector<unsigned char>> script = MakePages(kScriptPages);
    return kind == kScenePages ? scene : script;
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
    static const std::vector<std::vector<unsigned char>> scene = ZlibPackPages(kScenePages);
    static const std::vector<std::vector<unsigned char>> script = ZlibPackPages(kScriptPages);
    return kind == kScenePages ? scene : script;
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
BENCHMARK(BM_PageDecompress)->Arg(kScenePages)->Arg(kScriptPages);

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
BENCHMARK(BM_BaselineZlibRawInflate)->Arg(kScenePages)->Arg(kScriptPages);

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
BENCHMARK(BM_PageCompress)->Arg(kScenePages)->Arg(kScriptPages);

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
BENCHMARK(BM_BaselineZlibRawDeflateLevel1)->Arg(kScenePages)->Arg(kScriptPages);

}  // namespace

VH_BENCH_RATIO("BM_PageDecompress/0", "BM_BaselineZlibRawInflate/0", 2.0);
VH_BENCH_RATIO("BM_PageDecompress/1", "BM_BaselineZlibRawInflate/1", 2.0);
VH_BENCH_RATIO("BM_PageCompress/0", "BM_BaselineZlibRawDeflateLevel1/0", 1.0);
VH_BENCH_RATIO("BM_PageCompress/1", "BM_BaselineZlibRawDeflateLevel1/1", 1.0);
