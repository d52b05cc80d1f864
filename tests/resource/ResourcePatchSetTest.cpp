#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestLocations.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourcePatchSet.h"

namespace {

// A memory location that counts its activations (as an archive would react to them).
class CountingLocation : public MemoryLocation {
public:
    using MemoryLocation::MemoryLocation;
    void Activate() override { ++mActivations; }
    void Deactivate() override { --mActivations; }
    int mActivations = 0;
};

// An object that, when destroyed, drops one lock of another record.
struct PatchTestRes {
    static constexpr char kMetaTypeName[] = "PatchSetTestRes";
    static inline HandleObjectInfo* spReleaseOnDestroy = nullptr;
    ~PatchTestRes() {
        if (spReleaseOnDestroy != nullptr) std::exchange(spReleaseOnDestroy, nullptr)->ModifyLockCount(-1);
    }
};

class ResourcePatchSetTest : public LocationTest {
protected:
    void SetUp() override {
        LocationTest::SetUp();
        HandleObjectInfoCache::Create();
        ResourcePatchSet::SetPreferences(&mPrefs);
    }
    void TearDown() override {
        mHandles.clear();
        PatchTestRes::spReleaseOnDestroy = nullptr;
        HandleObjectInfoCache::Destroy();
        ResourcePatchSet::SetPreferences(nullptr);
        ResourcePatchSet::SetGraphChangeHooks(ResourcePatchSet::GraphChangeHooks());
        ResourcePatchSet::Shutdown();
        LocationTest::TearDown();
    }

    ResourcePatchSet* NewSet(const char* name, int priority, const char* src, const char* dst) {
        ResourcePatchSet* set = new ResourcePatchSet(Symbol(name), priority);
        if (src != nullptr) set->MapLocation(Symbol(src), Symbol(dst));
        return set;
    }
    // A loaded object registered under the bare name, as a lookup by name would load it.
    HandleObjectInfo* Cached(const char* name) {
        HandleBase handle = HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name)), new PatchTestRes(),
            MetaClassDescription_Typed<PatchTestRes>::GetMetaClassDescription());
        EXPECT_FALSE(handle.IsNotFound()) << name;
        EXPECT_TRUE(handle.Loaded()) << name;
        mHandles.push_back(handle);
        return handle.GetHandleObjectInfo();
    }
    static std::vector<Symbol> Members(ResourceLogicalLocation* location,
                                       std::vector<int>* priorities = nullptr) {
        DCArray<Symbol> names, sets;
        DCArray<int> prios;
        location->GetLocationStack(names, sets, prios);
        std::vector<Symbol> out;
        for (int i = 0; i < names.GetSize(); ++i) {
            out.push_back(names[i]);
            if (priorities != nullptr) priorities->push_back(prios[i]);
        }
        return out;
    }
    std::map<Symbol, int> Active() {
        Map<Symbol, int> active;
        mPrefs.GetKeyValue(ResourcePatchSet::kPropResourceActiveSets, active);
        return {active.begin(), active.end()};
    }
    static size_t PendingCount() {
        std::vector<Ptr<ResourcePatchSet>> pending;
        ResourcePatchSet::GetPendingSets(pending);
        return pending.size();
    }

    PropertySet mPrefs;
    std::vector<HandleBase> mHandles;
};

}  // namespace

TEST_F(ResourcePatchSetTest, ApplyingAnAppliedSetChangesNothing) {
    Memory("pack", {"a.txt"});
    ResourceLogicalLocation* dst = Logical("<Data>");
    ResourcePatchSet* set = NewSet("Data Set", 3, "pack", "<Data>");
    ASSERT_TRUE(set->Apply(false, false));
    set->SetPriority(9);
    EXPECT_TRUE(set->Apply(false, false));

    std::vector<int> priorities;
    EXPECT_EQ(Members(dst, &priorities), std::vector<Symbol>{Symbol("pack")});
    EXPECT_EQ(priorities, std::vector<int>{3});
    EXPECT_EQ(Active().at(Symbol("Data Set")), 3);
    EXPECT_EQ(set->GetPriority(), 9);  // kept for the next application
    EXPECT_EQ(dst->LocateResource(Symbol("a.txt"))->GetName(), Symbol("pack"));
}

TEST_F(ResourcePatchSetTest, MissingDestinationWaitsInThePendingListOnceThenApplies) {
    Memory("pack", {"a.txt"});
    ResourcePatchSet* set = NewSet("Late", 0, "pack", "<Later>");
    EXPECT_FALSE(set->Apply(true, true));
    EXPECT_FALSE(set->Apply(true, true));
    EXPECT_EQ(PendingCount(), 1u);
    EXPECT_TRUE(set->IsPending());
    EXPECT_FALSE(set->IsApplied());
    EXPECT_TRUE(Active().empty());

    ResourceLogicalLocation* later = Logical("<Later>");
    EXPECT_TRUE(set->Apply(true, true));
    EXPECT_EQ(PendingCount(), 0u);
    EXPECT_TRUE(set->IsApplied());
    EXPECT_EQ(Members(later), std::vector<Symbol>{Symbol("pack")});
}

TEST_F(ResourcePatchSetTest, AMissingSourceLeavesEarlierMappingsOut) {
    Memory("first", {});
    ResourceLogicalLocation* dst = Logical("<Data>");
    ResourcePatchSet* set = NewSet("Half", 0, "first", "<Data>");
    set->MapLocation(Symbol("second"), Symbol("<Data>"));
    EXPECT_FALSE(set->Apply(false, false));
    EXPECT_TRUE(Members(dst).empty());  // all or nothing
    Memory("second", {});
    EXPECT_TRUE(set->Apply(false, false));
    EXPECT_EQ(Members(dst), (std::vector<Symbol>{Symbol("first"), Symbol("second")}));
}

TEST_F(ResourcePatchSetTest, ActiveAndStickySetsLandInThePreferences) {
    Memory("pack", {});
    Logical("<Data>");
    ResourcePatchSet* empty = NewSet("Nothing", 4, nullptr, nullptr);
    ResourcePatchSet* sticky = NewSet("English", 7, "pack", "<Data>");
    sticky->GetFlags() |= ResourcePatchSet::ePatchSetSticky;
    ASSERT_TRUE(empty->Apply(false, false));  // no mappings: applies at once
    ASSERT_TRUE(sticky->Apply(false, false));

    Map<Symbol, int>* active =
        mPrefs.GetKeyValuePtr<Map<Symbol, int>>(ResourcePatchSet::kPropResourceActiveSets);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ((std::map<Symbol, int>(active->begin(), active->end())),
              (std::map<Symbol, int>{{Symbol("Nothing"), 4}, {Symbol("English"), 7}}));
    Set<Symbol>* stickySets = mPrefs.GetKeyValuePtr<Set<Symbol>>(ResourcePatchSet::kPropResourceStickySets);
    ASSERT_NE(stickySets, nullptr);
    EXPECT_EQ((std::set<Symbol>(stickySets->begin(), stickySets->end())),
              (std::set<Symbol>{Symbol("English")}));

    EXPECT_TRUE(sticky->Remove(false, nullptr));
    EXPECT_EQ(Active(), (std::map<Symbol, int>{{Symbol("Nothing"), 4}}));
    EXPECT_TRUE(mPrefs.GetKeyValuePtr<Set<Symbol>>(ResourcePatchSet::kPropResourceStickySets)->empty());
}

TEST_F(ResourcePatchSetTest, MasterDestinationActivatesAndDeactivatesSources) {
    CountingLocation* archive = Make<CountingLocation>("archive", std::vector<const char*>{"x.dat"});
    ResourcePatchSet* set = NewSet("Archives", 0, "archive", "<>");
    ASSERT_TRUE(set->Apply(false, false));
    EXPECT_EQ(archive->mActivations, 1);
    EXPECT_TRUE(ResourceFinder::HasValidLocation(Symbol("x.dat")));
    ASSERT_TRUE(set->Remove(false, nullptr));
    EXPECT_EQ(archive->mActivations, 0);
    EXPECT_FALSE(set->IsApplied());
    EXPECT_FALSE(ResourceFinder::HasValidLocation(Symbol("x.dat")));
}

TEST_F(ResourcePatchSetTest, RemovingAnUnappliedSetLeavesAnotherSetsArchiveActive) {
    CountingLocation* archive = Make<CountingLocation>("archive", std::vector<const char*>{"x.dat"});
    ResourcePatchSet* applied = NewSet("Applied", 0, "archive", "<>");
    ResourcePatchSet* idle = NewSet("Idle", 0, "archive", "<>");
    ASSERT_TRUE(applied->Apply(false, false));
    EXPECT_TRUE(idle->Remove(false, nullptr));
    EXPECT_EQ(archive->mActivations, 1);
    EXPECT_TRUE(ResourceFinder::HasValidLocation(Symbol("x.dat")));
    EXPECT_EQ(Active().count(Symbol("Applied")), 1u);
}

// The services outside the resource layer hear of a change once the graph has changed: an applied set
// reaches the sound bank maps and the disk cache, a removed one the bank maps and the sound clean-up; a
// set that waits for its locations changed nothing and tells no one.
namespace {
std::vector<std::string> gHookCalls;
ResourceLogicalLocation* gWatched = nullptr;
void RecordHook(const char* name) {
    gHookCalls.push_back(std::string(name) + (gWatched->LocateResource(Symbol("a.txt")) ? " (in graph)" : ""));
}
}  // namespace

TEST_F(ResourcePatchSetTest, GraphChangeHooksRunAfterTheGraphChanged) {
    ResourcePatchSet::GraphChangeHooks hooks;
    hooks.mpUpdateSoundEventBankMaps = [] { RecordHook("bank maps"); };
    hooks.mpCleanupInvalidSoundResources = [] { RecordHook("sound clean-up"); };
    hooks.mpUpdateDiskCache = [] { RecordHook("disk cache"); };
    ResourcePatchSet::SetGraphChangeHooks(hooks);
    gHookCalls.clear();

    Memory("pack", {"a.txt"});
    gWatched = Logical("<Data>");
    ResourcePatchSet* waiting = NewSet("Waiting", 0, "pack", "<Missing>");
    EXPECT_FALSE(waiting->Apply(false, false));
    EXPECT_TRUE(gHookCalls.empty());

    ResourcePatchSet* set = NewSet("Data", 0, "pack", "<Data>");
    ASSERT_TRUE(set->Apply(false, false));
    EXPECT_EQ(gHookCalls, (std::vector<std::string>{"bank maps (in graph)", "disk cache (in graph)"}));
    gHookCalls.clear();
    ASSERT_TRUE(set->Remove(false, nullptr));
    EXPECT_EQ(gHookCalls, (std::vector<std::string>{"bank maps", "sound clean-up"}));

    ResourcePatchSet::SetGraphChangeHooks(ResourcePatchSet::GraphChangeHooks());
    gHookCalls.clear();
    ASSERT_TRUE(set->Apply(false, false));
    EXPECT_TRUE(gHookCalls.empty());
}

TEST_F(ResourcePatchSetTest, LockedObjectBlocksRemoveUnlessForced) {
    Memory("pack", {"locked.txt", "free.txt"});
    Logical("<Data>");
    ResourcePatchSet* set = NewSet("Data", 0, "pack", "<Data>");
    ASSERT_TRUE(set->Apply(false, false));
    HandleObjectInfo* locked = Cached("locked.txt");
    HandleObjectInfo* freeInfo = Cached("free.txt");
    locked->ModifyLockCount(1);

    DCArray<Symbol> failed;
    EXPECT_FALSE(set->Remove(false, &failed));
    ASSERT_EQ(failed.GetSize(), 1);
    EXPECT_EQ(failed[0], Symbol("locked.txt"));
    EXPECT_TRUE(set->IsApplied());
    EXPECT_NE(locked->mpObject.load(), nullptr);
    EXPECT_EQ(freeInfo->mpObject.load(), nullptr);  // the unloadable one went

    EXPECT_TRUE(set->Remove(true, nullptr));
    EXPECT_FALSE(set->IsApplied());
    EXPECT_NE(locked->mpObject.load(), nullptr);  // forced: still loaded
    locked->ModifyLockCount(-1);
    EXPECT_TRUE(locked->Unload());
}

TEST_F(ResourcePatchSetTest, FailedUnloadBeforeApplyStopsItUnlessIgnored) {
    Memory("pack", {"locked.txt"});
    ResourcePatchSet* set = NewSet("Data", 0, "pack", "<Data>");
    EXPECT_FALSE(set->Apply(true, false));  // pending: no destination yet
    ResourceLogicalLocation* dst = Logical("<Data>");
    HandleObjectInfo* locked = Cached("locked.txt");
    locked->ModifyLockCount(1);
    EXPECT_FALSE(set->Apply(true, false));
    EXPECT_FALSE(set->IsApplied());
    EXPECT_FALSE(set->IsPending());
    EXPECT_TRUE(Members(dst).empty());
    EXPECT_TRUE(set->Apply(true, true));
    EXPECT_EQ(Members(dst), std::vector<Symbol>{Symbol("pack")});
    locked->ModifyLockCount(-1);
    EXPECT_TRUE(locked->Unload());
}

TEST_F(ResourcePatchSetTest, UnloadPassesAgainAfterAnUnloadReleasedALock) {
    // The locked object must come first in key order, so that a single pass would leave it loaded.
    const char* names[2] = {"one.txt", "two.txt"};
    if (Symbol(names[1]) < Symbol(names[0])) std::swap(names[0], names[1]);
    Memory("pack", {names[0], names[1]});
    HandleObjectInfo* first = Cached(names[0]);
    HandleObjectInfo* second = Cached(names[1]);
    first->ModifyLockCount(1);
    PatchTestRes::spReleaseOnDestroy = first;  // unloading the second releases the first

    ResourcePatchSet* set = NewSet("Data", 0, "pack", "<>");
    DCArray<Symbol> failed;
    EXPECT_TRUE(set->Unload(&failed));
    EXPECT_EQ(failed.GetSize(), 0);
    EXPECT_EQ(first->mpObject.load(), nullptr);
    EXPECT_EQ(second->mpObject.load(), nullptr);
}

TEST_F(ResourcePatchSetTest, FindSetAndSourceLookups) {
    Memory("low", {"a.txt"});
    Memory("high", {"a.txt", "b.txt"});
    ResourcePatchSet* set = NewSet("Both", 0, "missing", "<>");
    set->MapLocation(Symbol("high"), Symbol("<>"));
    set->MapLocation(Symbol("low"), Symbol("<>"));
    EXPECT_EQ(ResourcePatchSet::FindSet(Symbol("Both")).get(), set);
    EXPECT_FALSE(ResourcePatchSet::FindSet(Symbol("None")));

    EXPECT_EQ(set->LocateSourceResource(Symbol("a.txt"))->GetName(), Symbol("high"));
    EXPECT_FALSE(set->LocateSourceResource(Symbol("c.txt")));
    EXPECT_EQ(set->GetSourceResourceURL(Symbol("b.txt")),
              ResourceAddress(String("/mem/high/")).CreateChildAddress(Symbol("b.txt")));
    EXPECT_TRUE(set->GetSourceResourceURL(Symbol("c.txt")).IsEmpty());
    Map<Symbol, ResourceAddress> all;
    EXPECT_TRUE(set->GetResources(all, nullptr));  // the missing source is skipped
    EXPECT_EQ(all.size(), 2u);
}

TEST_F(ResourcePatchSetTest, ShutdownDeletesEveryPendingAndAppliedSet) {
    NewSet("Waiting", 0, "nowhere", "<>")->Apply(false, false);
    NewSet("Plain", 0, nullptr, nullptr);
    ASSERT_EQ(PendingCount(), 1u);
    ResourcePatchSet::Shutdown();
    EXPECT_EQ(PendingCount(), 0u);
    EXPECT_FALSE(ResourcePatchSet::FindSet(Symbol("Plain")));
    EXPECT_FALSE(ResourcePatchSet::FindSet(Symbol("Waiting")));
}

TEST_F(ResourcePatchSetTest, LookupsOnOtherThreadsSeeEachMappingBeforeOrAfterItChanges) {
    MemoryLocation* pack = Memory("pack", {"a.txt"});
    MemoryLocation* extra = Memory("extra", {"b.txt"});
    ResourcePatchSet* set = NewSet("Switching", 0, "pack", "<>");
    set->MapLocation(Symbol("extra"), Symbol("<>"));

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_acquire)) {
                Ptr<ResourceConcreteLocation> a = ResourceFinder::LocateResource(Symbol("a.txt"));
                Ptr<ResourceConcreteLocation> b = ResourceFinder::LocateResource(Symbol("b.txt"));
                if ((a && a.get() != pack) || (b && b.get() != extra)) ++wrong;
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(set->Apply(false, false));
        ASSERT_TRUE(set->Remove(false, nullptr));
    }
    stop.store(true, std::memory_order_release);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(Active().empty());
}
