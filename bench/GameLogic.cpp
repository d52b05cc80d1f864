// A rule set run on the game-logic set beside the same key lookups, comparisons and writes made directly
// through the property-set calls, and the allocations one run of the rule set makes once warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/text/Symbol.h"
#include "gamelogic/GameLogic.h"
#include "gamelogic/Rules.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"


namespace VH_BENCH_UNIT {

constexpr int kRules = 200;
constexpr int kKeysPerItem = 3;

// The game-logic set and its one parent of defaults, reachable through named handles.
class LogicSets {
public:
    LogicSets() {
        mDefaults = Make("bench_logic_defaults.prop");
        mLogic = Make("bench_runtime_game_logic.prop");
        mLogic.GetObject()->AddParent(mDefaults);
        GameLogic::shGameLogicProps = mLogic;
    }
    ~LogicSets() {
        GameLogic::shGameLogicProps = Handle<PropertySet>();
        mLogic.GetObject()->ClearParents();
        for (PropertySet* set : {mLogic.GetObject(), mDefaults.GetObject()}) set->ClearChildren();
        Release(mLogic);
        Release(mDefaults);
    }
    PropertySet& Logic() { return *mLogic.GetObject(); }
    PropertySet& Defaults() { return *mDefaults.GetObject(); }
    const Handle<PropertySet>& LogicHandle() const { return mLogic; }

private:
    static Handle<PropertySet> Make(const char* name) {
        auto* set = new PropertySet();
        HandleObjectInfo* info = HandleObjectInfo::Alloc(
            ResourceAddress(Symbol(name)), MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), set);
        info->ModifyHandleCount(1);
        return Handle<PropertySet>(info);
    }
    static void Release(Handle<PropertySet>& handle) {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        PropertySet* set = handle.GetObject();
        set->mpHandleObjectInfo = nullptr;
        handle = Handle<PropertySet>();
        info->mpObject.store(nullptr);
        info->ModifyHandleCount(-1);
        delete set;
    }
    Handle<PropertySet> mDefaults;
    Handle<PropertySet> mLogic;
};

Symbol KeyOf(int rule, int item, int key) {
    return Symbol(("rule " + std::to_string(rule) + " item " + std::to_string(item) + " key " + std::to_string(key)).c_str());
}

// Rule r: two condition items (the game-logic item and an item naming an agent that is not there, which
// works on the game-logic set too), each testing three keys the defaults hold; one action item adding 1 to
// three counters of the game-logic set.
void Fill(LogicSets& sets, Rules& rules) {
    for (int r = 0; r < kRules; ++r) {
        Rule* rule = rules.AddRule(String(("rule " + std::to_string(r)).c_str()));
        const char* names[] = {"Game Logic", "absent_agent"};
        for (int item = 0; item < 2; ++item) {
            LogicGroup::LogicItem* test = rule->mConditions.GetItem(String(names[item]), true);
            for (int k = 0; k < kKeysPerItem; ++k) {
                test->SetKeyValue<int32_t>(KeyOf(r, item, k), k);
                sets.Defaults().SetKeyValue<int32_t>(KeyOf(r, item, k), k);
            }
        }
        LogicGroup::LogicItem* act = rule->mActions.GetItem(String(), true);
        for (int k = 0; k < kKeysPerItem; ++k) {
            act->SetKeyValue<int32_t>(KeyOf(r, 2, k), 1);
            act->mKeyActionList[KeyOf(r, 2, k)] = LogicGroup::eActionAdd;
            sets.Defaults().SetKeyValue<int32_t>(KeyOf(r, 2, k), 0);
        }
    }
}

void BM_RulesExecute(benchmark::State& state) {
    LogicSets sets;
    {
        Rules rules;
        Fill(sets, rules);
        rules.Execute();  // warm: the counters become keys of the game-logic set
        int64_t mallocs = 0;
        for (auto _ : state) {
            const int64_t before = vhbench::gHeapBlocks.load(std::memory_order_relaxed);
            rules.Execute();
            mallocs += vhbench::gHeapBlocks.load(std::memory_order_relaxed) - before;
        }
        state.counters["allocs_per_execute"] = double(mallocs) / double(state.iterations() > 0 ? state.iterations() : 1);
    }
    state.SetItemsProcessed(state.iterations() * kRules);
}
BENCHMARK(BM_RulesExecute);

// The same work written directly: every tested key read through the parents and compared, every counter
// read, incremented and written back.
void BM_DirectLookups(benchmark::State& state) {
    LogicSets sets;
    {
        Rules rules;
        Fill(sets, rules);
        rules.Execute();
    }
    struct Test {
        Symbol mKey;
        int32_t mExpected;
    };
    std::vector<Test> tests;
    std::vector<Symbol> counters;
    for (int r = 0; r < kRules; ++r) {
        for (int item = 0; item < 2; ++item)
            for (int k = 0; k < kKeysPerItem; ++k) tests.push_back({KeyOf(r, item, k), k});
        for (int k = 0; k < kKeysPerItem; ++k) counters.push_back(KeyOf(r, 2, k));
    }
    PropertySet& logic = sets.Logic();
    int64_t mallocs = 0;
    for (auto _ : state) {
        const int64_t before = vhbench::gHeapBlocks.load(std::memory_order_relaxed);
        for (int r = 0; r < kRules; ++r) {
            bool pass = true;
            for (int i = 0; i < 2 * kKeysPerItem && pass; ++i) {
                const Test& t = tests[size_t(r * 2 * kKeysPerItem + i)];
                int32_t value = 0;
                pass = logic.GetKeyValue<int32_t>(t.mKey, value) && value == t.mExpected;
            }
            if (!pass) continue;
            for (int k = 0; k < kKeysPerItem; ++k) {
                const Symbol& key = counters[size_t(r * kKeysPerItem + k)];
                int32_t value = 0;
                if (logic.GetKeyValue<int32_t>(key, value)) logic.SetKeyValue<int32_t>(key, value + 1);
            }
        }
        mallocs += vhbench::gHeapBlocks.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs_per_execute"] = double(mallocs) / double(state.iterations() > 0 ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations() * kRules);
}
BENCHMARK(BM_DirectLookups);

VH_BENCH_RATIO("BM_RulesExecute", "BM_DirectLookups", 0.5);
VH_BENCH_LIMIT("BM_RulesExecute", "allocs_per_execute", 0);
VH_BENCH_MEMORY("BM_RulesExecute", "BM_DirectLookups", "allocs_per_execute", 0);

[[maybe_unused]] const bool sIntrinsics = [] {
    Meta::MetaEquivalence_InitializeIntrinsics();
    Meta::MetaComparison_InitializeIntrinsics();
    Meta::MetaArithmetic_InitializeIntrinsics();
    Meta::MetaConvertFrom_InitializeIntrinsics();
    return true;
}();

}  // namespace
