// The legacy dialog branch building its choices: 30 items of 4 exchanges each (half with a rule on the game
// logic, a quarter depending on another branch's items) offered by Run, beside reading the same keys (each
// item's state set by its symbol, then its visible and current-exchange keys, for the dependent items the
// other branch's items too) from a prepared property set (the goal: at least 0.25 times as fast); all the
// choices' display texts, as a user interface asks for them every frame (reported).
#include <benchmark/benchmark.h>

#include <vector>

#include "gamelogic/GameLogic.h"
#include "gamelogic/Rule.h"
#include "legacydialog/DialogBranchInstance.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogItemInstance.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ObjCacheMgr.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kItems = 30;
constexpr int kExchanges = 4;
constexpr int kOtherItems = 2;

struct Talk {
    Handle<DialogResource> mhResource;
    DialogResource* mpResource = nullptr;
    int mID = -1;
    DialogBranchInstance* mpBranch = nullptr;
    // The baseline's set: one child set per item (and per item of the other branch) holding the two keys,
    // its parent the item defaults, under the item's symbol.
    PropertySet mPrepared;
    std::vector<Symbol> mKeys;
    std::vector<bool> mDependent;
    std::vector<Symbol> mOtherKeys;
};

Talk& TheTalk() {
    static Talk* talk = [] {
        vhbench::StartHeapsAndStoredForms();
        Meta::MetaEquivalence_InitializeIntrinsics();
        vhbench::StartHandleCache();
        static ObjCacheMgr cache;
        ObjCacheMgr::spGlobalObjCache = &cache;
        DialogResource::Initialize();
        auto* logic = new PropertySet();
        logic->SetKeyValue<int32_t>(Symbol("door"), 1);
        GameLogic::shGameLogicProps = Handle<PropertySet>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("bench_logic.prop")), logic,
            MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription()));

        auto* made = new Talk();
        made->mpResource = new DialogResource();
        made->mpResource->mObjectName = "bench_choices.dlg";
        made->mhResource = Handle<DialogResource>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("bench_choices.dlg")), made->mpResource,
            MetaClassDescription_Typed<DialogResource>::GetMetaClassDescription()));
        Ptr<DialogDialog> dialog = made->mpResource->AddDialog();
        dialog->mName = "Talk";
        uint32_t uid = 1000;
        Ptr<DialogBranch> start = dialog->GetStartBranch();
        Ptr<DialogBranch> other = dialog->AddBranch();
        other->mName = "Other";
        for (int i = 0; i < kOtherItems; ++i) {
            Ptr<DialogItem> item = other->AddNewItem();
            item->mUID = uid++;
            item->AddNewExchange()->mUID = uid++;
        }
        const Handle<PropertySet> defaults = DialogItem::GetDefaultProps();
        auto prepare = [&](const Ptr<DialogItem>& item, std::vector<Symbol>& keys) {
            const Symbol key(std::to_string(item->mUID).c_str());
            made->mPrepared.CreateKey(key, MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription());
            PropertySet* child = made->mPrepared.GetKeyValuePtr<PropertySet>(key, PropertySet::eSearchOwn);
            child->AddParent(defaults, false, true, false, false);
            child->SetKeyValue<bool>(DialogItem::VisibleSymbol(), true);
            keys.push_back(key);
        };
        for (int i = 0; i < kOtherItems; ++i) prepare(other->GetItemAt(i), made->mOtherKeys);
        for (int i = 0; i < kItems; ++i) {
            Ptr<DialogItem> item = start->AddNewItem();
            item->mUID = uid++;
            for (int e = 0; e < kExchanges; ++e) item->AddNewExchange()->mUID = uid++;
            if (i % 2 == 0)
                item->GetRule()->mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("door"), 1);
            const bool dependent = i % 4 == 1;
            if (dependent) item->mDependentVisBranch = "Other";
            made->mDependent.push_back(dependent);
            prepare(item, made->mKeys);
        }
        DialogManager& manager = DialogManager::msDialogManager;
        made->mID = manager.RunDialog(made->mhResource, String("Talk"), String());
        manager.PeriodicCall();
        made->mpBranch = manager.GetDialogInstance(made->mID)->GetActiveBranch();
        return made;
    }();
    return *talk;
}

void BM_LegacyBranchChoices30(benchmark::State& state) {
    Talk& talk = TheTalk();
    for (auto _ : state) {
        const DialogManager::StateScope frame;
        talk.mpBranch->Run();
        benchmark::DoNotOptimize(talk.mpBranch->GetNumItemChoices());
    }
    state.counters["choices"] = talk.mpBranch->GetNumItemChoices();
}
BENCHMARK(BM_LegacyBranchChoices30)->UseRealTime();

void BM_BaselineChoiceKeys30(benchmark::State& state) {
    Talk& talk = TheTalk();
    auto read = [&](const Symbol& key) {
        PropertySet* child = talk.mPrepared.GetKeyValuePtr<PropertySet>(key, PropertySet::eSearchOwn);
        bool visible = false;
        int32_t current = 0;
        child->GetKeyValue<bool>(DialogItem::VisibleSymbol(), visible);
        child->GetKeyValue<int32_t>(DialogItem::CurrentExchangeSymbol(), current);
        return visible && current >= 0;
    };
    for (auto _ : state) {
        int offered = 0;
        for (size_t i = 0; i < talk.mKeys.size(); ++i) {
            bool visible = read(talk.mKeys[i]);
            if (talk.mDependent[i])
                for (const Symbol& other : talk.mOtherKeys) visible = read(other) && visible;
            offered += visible ? 1 : 0;
        }
        benchmark::DoNotOptimize(offered);
    }
}
BENCHMARK(BM_BaselineChoiceKeys30)->UseRealTime();

VH_BENCH_RATIO("BM_LegacyBranchChoices30/real_time", "BM_BaselineChoiceKeys30/real_time", 0.25);

void BM_LegacyChoiceDisplayTexts30(benchmark::State& state) {
    Talk& talk = TheTalk();
    for (auto _ : state) {
        const DialogManager::StateScope frame;
        for (int i = 0; i < talk.mpBranch->GetNumItemChoices(); ++i)
            benchmark::DoNotOptimize(talk.mpBranch->ItemDisplayTextAtIndex(i));
    }
}
BENCHMARK(BM_LegacyChoiceDisplayTexts30)->UseRealTime();

}  // namespace VH_BENCH_UNIT
