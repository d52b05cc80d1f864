// Finding a line by id across 32 loaded language databases of 1,000 lines each: a hit in the database the id
// names, a hit only the full scan finds, and a miss, beside one Map lookup of the id in the database that
// holds it (what a caller that knew the database would write).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "localization/LanguageDB.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kDatabases = 32;
constexpr int kLines = 1000;
constexpr uint32_t kProject = 1;

// Database k has id k + 1 and holds the lines (project 1, database k + 1, 1..1000); database k also holds
// 1,000 lines whose ids name database k + 101, which no database is, so only the full scan finds them.
struct Databases {
    std::vector<std::unique_ptr<LanguageDB>> mAll;
    std::vector<uint32_t> mNamed, mScanned, mMissing;

    Databases() {
        for (int k = 0; k < kDatabases; ++k) {
            auto db = std::make_unique<LanguageDB>();
            db->miUniqueID = k + 1;
            db->mProjectID = kProject;
            for (int r = 1; r <= kLines; ++r) {
                const uint32_t named = LanguageRes::ConstructID(kProject, uint32_t(k + 1), uint32_t(r));
                const uint32_t scanned = LanguageRes::ConstructID(kProject, uint32_t(k + 101), uint32_t(r));
                db->mLanguageResources[named].mID = named;
                db->mLanguageResources[scanned].mID = scanned;
            }
            db->AddToGlobalList();
            mAll.push_back(std::move(db));
        }
        for (int i = 0; i < 4096; ++i) {
            const uint32_t k = uint32_t(i * 7) % kDatabases;
            const uint32_t r = 1 + uint32_t(i * 13) % kLines;
            mNamed.push_back(LanguageRes::ConstructID(kProject, k + 1, r));
            mScanned.push_back(LanguageRes::ConstructID(kProject, k + 101, r));
            mMissing.push_back(LanguageRes::ConstructID(kProject, k + 1, r + 2000));
        }
    }
};

Databases& Shared() {
    static Databases databases;
    return databases;
}

void Run(benchmark::State& state, const std::vector<uint32_t>& ids) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LanguageDB::FindResourceGlobal(ids[i], nullptr, false));
        i = (i + 1) & 4095;
    }
}

void BM_FindResourceGlobalNamed(benchmark::State& state) { Run(state, Shared().mNamed); }
BENCHMARK(BM_FindResourceGlobalNamed);

void BM_FindResourceGlobalFullScan(benchmark::State& state) { Run(state, Shared().mScanned); }
BENCHMARK(BM_FindResourceGlobalFullScan);

void BM_FindResourceGlobalMiss(benchmark::State& state) { Run(state, Shared().mMissing); }
BENCHMARK(BM_FindResourceGlobalMiss);

// The baseline: the caller knows the database and asks its map once.
void BM_BaselineMapFind(benchmark::State& state) {
    Databases& shared = Shared();
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t id = shared.mNamed[i];
        const LanguageDB& db = *shared.mAll[((id >> 12) & 0x1FF) - 1];
        const auto found = db.mLanguageResources.find(id);
        benchmark::DoNotOptimize(found != db.mLanguageResources.end() ? &found->second : nullptr);
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_BaselineMapFind);

VH_BENCH_RATIO("BM_FindResourceGlobalNamed", "BM_BaselineMapFind", 0.5);
VH_BENCH_RATIO("BM_FindResourceGlobalFullScan", "BM_BaselineMapFind", 0.03);
VH_BENCH_RATIO("BM_FindResourceGlobalMiss", "BM_BaselineMapFind", 0.03);

}  // namespace
