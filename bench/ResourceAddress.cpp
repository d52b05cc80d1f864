// Resource address parsing and resource lookup through the location graph, each beside a baseline in the
// same run: parsing against hashing the same texts into symbols (the least any parser must do), and
// LocateResource through the master location against a plain loop over the same 30 hash sets in the same
// order, with no locks or references. The baseline does the work a user holding the sets would: the name's
// symbol already carries its 64-bit hash, so the sets key on it with an identity hash (no rehashing), and
// the loop asks each set in priority order until the first holder, inlined.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "resource/address/ResourceAddress.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

// The shapes of the address grammar: bare names, scheme names, Unix, Windows and share paths, logical
// names, archive and bundle chains, and texts that are refused.
const char* const kAddressTexts[] = {
    "prefs.prop",
    "vhcache:prefs.prop",
    "vhcache:///static_white_texture.d3dtx",
    "memory:scratch",
    "/Users/player/Library/Application Support/Game/Save/slot1.save",
    "/a//b/c.txt",
    "/game/data/",
    "C:/Games/Data/archive_sync.vharch",
    "//server/share:/data/ui.prop",
    "file:////game/data/scene.scene",
    "http://example.invalid/content/list.json",
    "logical:<User>/prefs.prop",
    "logical:<Project>/Properties/project_gamewindow.prop",
    "vharch:/game/data/ui_mem.vharch!button.d3dtx",
    "bundle:vharch:/game/data/save.vharch!slot.bundle!default.save",
    "winexe:/game/Game.exe!icon.ico",
    "C:/x//y/z.txt",
    "locator:a/b.txt",
    "<User>/prefs.prop",
    "ui_button_hover_large.d3dtx",
};
constexpr int kNumTexts = sizeof(kAddressTexts) / sizeof(kAddressTexts[0]);

void BM_ParseAddressTexts(benchmark::State& state) {
    std::vector<String> texts(kAddressTexts, kAddressTexts + kNumTexts);
    for (auto _ : state) {
        for (const String& text : texts) {
            ResourceAddress address(text);
            benchmark::DoNotOptimize(address);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNumTexts);
}
BENCHMARK(BM_ParseAddressTexts);

void BM_HashAddressTexts(benchmark::State& state) {
    std::vector<String> texts(kAddressTexts, kAddressTexts + kNumTexts);
    for (auto _ : state) {
        for (const String& text : texts) {
            Symbol symbol(text);
            benchmark::DoNotOptimize(symbol);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNumTexts);
}
BENCHMARK(BM_HashAddressTexts);

struct IdentityHash {
    size_t operator()(uint64_t v) const { return static_cast<size_t>(v); }
};
using NameSet = std::unordered_set<uint64_t, IdentityHash>;

// A concrete location over a set of name hashes; it opens nothing.
class HashSetLocation : public ResourceConcreteLocation {
public:
    HashSetLocation(const Symbol& name, const NameSet* names)
        : ResourceConcreteLocation(name, eResourceLocationList_Main), mpNames(names) {}
    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>& names, const StringMask*) override {
        for (uint64_t n : *mpNames) names.insert(Symbol(n));
        return true;
    }
    ResourceAddress GetResourceAddress() const override { return ResourceAddress(GetName(), 5); }
    bool HasResource(const Symbol& name) override { return mpNames->count(name.mCrc64) != 0; }
    ResourceAccessType GetAccess(const Symbol&) override { return eResourceAccess_None; }
    bool SetAccess(const Symbol&, ResourceAccessType) override { return false; }
    bool Lock(const Symbol&) override { return false; }
    bool Unlock(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol&, ResourceInfo&) override { return false; }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> Open(const Symbol&, ResourceAccessType, ResourceOpenType) override { return nullptr; }
    bool Delete(const Symbol&) override { return false; }
    Ptr<DataStream> InternalCreate(const String&, ResourceAccessType) override { return nullptr; }

private:
    const NameSet* mpNames;
};

constexpr int kSets = 30;
constexpr int kNamesPerSet = 2000;
constexpr int kProbes = 4096;

// 30 sets of 2,000 names entered in the master location with distinct priorities; probe names that hit
// (spread over all sets) and that miss.
struct LookupWorld {
    std::vector<NameSet> sets;
    std::vector<HashSetLocation*> locations;
    std::vector<const NameSet*> searchOrder;  // the order the master asks its members in
    std::vector<Symbol> hits, misses;

    LookupWorld() : sets(kSets) {
        ResourceFinder::Initialize();
        Ptr<ResourceLogicalLocation> master = ResourceFinder::GetMasterLocator();
        std::vector<std::vector<Symbol>> names(kSets);
        for (int s = 0; s < kSets; ++s) {
            for (int i = 0; i < kNamesPerSet; ++i) {
                std::string text = "set" + std::to_string(s) + "/resource_" + std::to_string(i) + ".d3dtx";
                Symbol name(text.c_str());
                sets[s].insert(name.mCrc64);
                names[s].push_back(name);
            }
            auto* location = new HashSetLocation(Symbol(("<Bench" + std::to_string(s) + ">/").c_str()), &sets[s]);
            locations.push_back(location);
            master->AddSet(Symbol("Bench"), s * 10, location);
        }
        for (int s = kSets - 1; s >= 0; --s) searchOrder.push_back(&sets[s]);
        std::mt19937 rng(7);
        for (int i = 0; i < kProbes; ++i) {
            hits.push_back(names[rng() % kSets][rng() % kNamesPerSet]);
            misses.push_back(Symbol(("missing/" + std::to_string(i) + ".lua").c_str()));
        }
    }
};

LookupWorld& World() {
    static LookupWorld world;
    return world;
}

void LocateThroughFinder(benchmark::State& state, const std::vector<Symbol>& probes, bool expectHit) {
    size_t i = static_cast<size_t>(state.thread_index()) * 977;
    int64_t found = 0;
    for (auto _ : state) {
        Ptr<ResourceConcreteLocation> holder = ResourceFinder::LocateResource(probes[i++ % probes.size()]);
        found += holder ? 1 : 0;
    }
    if ((found == state.iterations()) != expectHit) state.SkipWithError("lookup gave the wrong answer");
    state.SetItemsProcessed(state.iterations());
}

void LocateThroughPlainSets(benchmark::State& state, const std::vector<Symbol>& probes, bool expectHit) {
    const std::vector<const NameSet*>& order = World().searchOrder;
    size_t i = static_cast<size_t>(state.thread_index()) * 977;
    int64_t found = 0;
    for (auto _ : state) {
        uint64_t name = probes[i++ % probes.size()].mCrc64;
        const NameSet* holder = nullptr;
        for (const NameSet* set : order)
            if (set->count(name)) {
                holder = set;
                break;
            }
        benchmark::DoNotOptimize(holder);
        found += holder ? 1 : 0;
    }
    if ((found == state.iterations()) != expectHit) state.SkipWithError("lookup gave the wrong answer");
    state.SetItemsProcessed(state.iterations());
}

void BM_LocateResourceHit(benchmark::State& state) {
    LocateThroughFinder(state, World().hits, true);
}
void BM_LocateResourceMiss(benchmark::State& state) {
    LocateThroughFinder(state, World().misses, false);
}
void BM_PlainSetsHit(benchmark::State& state) {
    LocateThroughPlainSets(state, World().hits, true);
}
void BM_PlainSetsMiss(benchmark::State& state) {
    LocateThroughPlainSets(state, World().misses, false);
}

// The world is built by the first of these benchmarks to run, before its loop starts (its threads wait at the
// loop's start), never at program start: its sixty thousand names in the master location would otherwise be
// there for every other file's benchmarks too (a language database search over every resource name would
// make a record for each).

BENCHMARK(BM_LocateResourceHit)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_PlainSetsHit)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_LocateResourceMiss)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_PlainSetsMiss)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

// Goals: parsing a text costs at most about 20 symbol hashes of it; a lookup through the location graph
// keeps at least half the speed of the plain loop over the same sets, on one thread and on four: lookups
// read the member lists inside epoch read sections (no lock, no list count) and a hit moves its holder's
// count on the calling thread's own stripe, so threads write no line in common.
VH_BENCH_RATIO("BM_ParseAddressTexts", "BM_HashAddressTexts", 0.05);
VH_BENCH_RATIO("BM_LocateResourceHit/real_time/threads:1", "BM_PlainSetsHit/real_time/threads:1", 0.5);
VH_BENCH_RATIO("BM_LocateResourceMiss/real_time/threads:1", "BM_PlainSetsMiss/real_time/threads:1", 0.5);
VH_BENCH_RATIO("BM_LocateResourceHit/real_time/threads:4", "BM_PlainSetsHit/real_time/threads:4", 0.5);
VH_BENCH_RATIO("BM_LocateResourceMiss/real_time/threads:4", "BM_PlainSetsMiss/real_time/threads:4", 0.5);
