// Property-set key lookups beside a std::unordered_map find of the same 64 symbols, and writes to a key
// that callbacks follow in a set with 1, 100 and 1,000 children.
#include "reflection/properties/PropertySet.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/text/Symbol.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kKeys = 64;
constexpr int kLookups = 1024;  // per iteration, in a scrambled order that no branch predictor learns

// The 64 key names, and a scrambled sequence of indices into them.
struct Keys {
    std::vector<Symbol> mNames;
    std::vector<Symbol> mMissing;
    std::vector<int> mOrder;
    Keys() {
        for (int i = 0; i < kKeys; ++i) {
            mNames.emplace_back(("property key " + std::to_string(i)).c_str());
            mMissing.emplace_back(("absent key " + std::to_string(i)).c_str());
        }
        std::mt19937 random(11);
        for (int i = 0; i < kLookups; ++i) mOrder.push_back(int(random() % kKeys));
    }
};
const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

// Property sets reachable through named handles; released in reverse order of creation.
class SetChain {
public:
    ~SetChain() {
        for (auto& set : mSets) set->ClearParents();
        for (auto& set : mSets) set->mpHandleObjectInfo = nullptr;
        mHandles.clear();
        for (HandleObjectInfo* info : mInfos) {
            info->mpObject.store(nullptr);
            info->ModifyHandleCount(-1);
        }
    }
    PropertySet& Make(const std::string& name) {
        mSets.push_back(std::make_unique<PropertySet>());
        PropertySet* set = mSets.back().get();
        HandleObjectInfo* info =
            HandleObjectInfo::Alloc(ResourceAddress(Symbol(name.c_str())),
                                    MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), set);
        info->ModifyHandleCount(1);
        mInfos.push_back(info);
        mHandles.emplace_back(info);
        return *set;
    }
    const Handle<PropertySet>& HandleOf(size_t index) const { return mHandles[index]; }
    PropertySet& At(size_t index) { return *mSets[index]; }

    // A set of 64 keys (0 .. 63) at the end of `depth` parent links: index 0 is the set looked in, each
    // next one its only parent, the last one holds the keys. Every set on the way holds 64 other keys.
    void BuildChain(int depth) {
        const Keys& keys = TheKeys();
        for (int level = 0; level <= depth; ++level) {
            PropertySet& set = Make("chain " + std::to_string(level) + ".prop");
            for (int i = 0; i < kKeys; ++i) {
                const Symbol own =
                    level == depth
                        ? keys.mNames[size_t(i)]
                        : Symbol(("level " + std::to_string(level) + " key " + std::to_string(i)).c_str());
                set.SetKeyValue<int32_t>(own, i);
            }
        }
        for (int level = 0; level < depth; ++level) At(size_t(level)).AddParent(HandleOf(size_t(level + 1)));
    }

private:
    std::vector<std::unique_ptr<PropertySet>> mSets;
    std::vector<HandleObjectInfo*> mInfos;
    std::vector<Handle<PropertySet>> mHandles;
};

void BM_PropertySetOwnKeyLookup(benchmark::State& state) {
    const Keys& keys = TheKeys();
    SetChain chain;
    chain.BuildChain(0);
    PropertySet& set = chain.At(0);
    for (auto _ : state) {
        int32_t sum = 0;
        for (int index : keys.mOrder) {
            int32_t value = 0;
            set.GetKeyValue<int32_t>(keys.mNames[size_t(index)], value, PropertySet::eSearchOwn);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_PropertySetOwnKeyLookup);

// The lookup alone: the key's record, without the typed read.
void BM_PropertySetOwnKeyInfoLookup(benchmark::State& state) {
    const Keys& keys = TheKeys();
    SetChain chain;
    chain.BuildChain(0);
    PropertySet& set = chain.At(0);
    for (auto _ : state) {
        int found = 0;
        for (int index : keys.mOrder) {
            PropertySet::KeyInfo* info;
            PropertySet* holder;
            set.GetKeyInfo(keys.mNames[size_t(index)], info, holder, PropertySet::eKeyOwnOnly);
            found += info != nullptr ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_PropertySetOwnKeyInfoLookup);

void BM_BaselineUnorderedMapFind(benchmark::State& state) {
    const Keys& keys = TheKeys();
    std::unordered_map<uint64_t, int32_t> map;
    for (int i = 0; i < kKeys; ++i) map[keys.mNames[size_t(i)].mCrc64] = i;
    for (auto _ : state) {
        int32_t sum = 0;
        for (int index : keys.mOrder) {
            auto it = map.find(keys.mNames[size_t(index)].mCrc64);
            if (it != map.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_BaselineUnorderedMapFind);

// The set holds none of the keys; its great-grandparent (three parents up) holds them.
void BM_PropertySetKeyThreeParentsDeep(benchmark::State& state) {
    const Keys& keys = TheKeys();
    SetChain chain;
    chain.BuildChain(3);
    PropertySet& set = chain.At(0);
    for (auto _ : state) {
        int32_t sum = 0;
        for (int index : keys.mOrder) {
            int32_t value = 0;
            set.GetKeyValue<int32_t>(keys.mNames[size_t(index)], value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_PropertySetKeyThreeParentsDeep);

// A key that neither the set nor any of its four ancestors holds.
void BM_PropertySetMissingKeyFourParents(benchmark::State& state) {
    const Keys& keys = TheKeys();
    SetChain chain;
    chain.BuildChain(4);
    PropertySet& set = chain.At(0);
    for (auto _ : state) {
        int32_t found = 0;
        for (int index : keys.mOrder) {
            int32_t value = 0;
            found += set.GetKeyValue<int32_t>(keys.mMissing[size_t(index)], value) ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_PropertySetMissingKeyFourParents);

VH_BENCH_RATIO("BM_PropertySetOwnKeyLookup", "BM_BaselineUnorderedMapFind", 0.5);
VH_BENCH_RATIO("BM_PropertySetOwnKeyInfoLookup", "BM_BaselineUnorderedMapFind", 0.5);
VH_BENCH_RATIO("BM_PropertySetMissingKeyFourParents", "BM_BaselineUnorderedMapFind", 0.125);

// Counts its calls.
class CountingCallback : public FunctionBase {
public:
    explicit CountingCallback(int64_t* count) : mpCount(count) {}
    bool Equals(const FunctionBase& other) const override {
        auto* o = dynamic_cast<const CountingCallback*>(&other);
        return o != nullptr && o->mpCount == mpCount;
    }
    void Call(void*, const MetaClassDescription*) override { ++*mpCount; }
    using FunctionBase::Call;

private:
    int64_t* mpCount;
};

// One write to a key of a set that a callback follows, with N children that inherit the key and follow it
// too, then the per-frame processing that delivers the change.
void BM_PropertySetFollowedKeyWrite(benchmark::State& state) {
    const Symbol key("followed key");
    const int children = int(state.range(0));
    SetChain chain;
    PropertySet& parent = chain.Make("followed parent.prop");
    parent.SetKeyValue<int32_t>(key, 0);
    int64_t calls = 0;
    parent.AddCallbackBase(key, new CountingCallback(&calls));
    for (int i = 0; i < children; ++i) {
        PropertySet& child = chain.Make("follower " + std::to_string(i) + ".prop");
        child.AddParent(chain.HandleOf(0));
        child.AddCallbackBase(key, new CountingCallback(&calls));
    }
    PropertySet::UpdatePropertyChanges();
    int32_t value = 0;
    for (auto _ : state) {
        parent.SetKeyValue<int32_t>(key, ++value);
        PropertySet::UpdatePropertyChanges();
    }
    state.counters["callbacks_per_write"] =
        double(calls) / double(state.iterations() > 0 ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PropertySetFollowedKeyWrite)->Arg(1)->Arg(100)->Arg(1000);

// Equal writes record nothing: the numbers compare values.
[[maybe_unused]] const bool sIntrinsics = [] {
    Meta::MetaEquivalence_InitializeIntrinsics();
    return true;
}();

}  // namespace
