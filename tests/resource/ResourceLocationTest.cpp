#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/StringPrinting.h"
#include "TestLocations.h"
#include "resource/ResourceConcreteLocation_Lazy.h"

namespace {

std::vector<int> Priorities(ResourceLogicalLocation* location) {
    DCArray<Symbol> members, sets;
    DCArray<int> priorities;
    location->GetLocationStack(members, sets, priorities);
    std::vector<int> out;
    for (int i = 0; i < priorities.mSize; ++i) out.push_back(priorities[i]);
    return out;
}

std::vector<Symbol> Members(ResourceLogicalLocation* location) {
    DCArray<Symbol> members, sets;
    DCArray<int> priorities;
    location->GetLocationStack(members, sets, priorities);
    std::vector<Symbol> out;
    for (int i = 0; i < members.mSize; ++i) out.push_back(members[i]);
    return out;
}

}  // namespace

using LogicalLocation = LocationTest;
using ConcreteLocation = LocationTest;
using Finder = LocationTest;
using LazyLocation = LocationTest;

// Highest priority first, equal priorities in the order they were added, negatives after 0.
TEST_F(LogicalLocation, MembersAreOrderedByPriorityThenAge) {
    ResourceLogicalLocation* root = Logical("order-root");
    const char* names[] = {"o-a", "o-b", "o-c", "o-d", "o-e"};
    const int priorities[] = {0, 10000, 0, -5, 10000};
    for (int i = 0; i < 5; ++i) root->AddSet(Symbol("set"), priorities[i], Memory(names[i], {}));
    EXPECT_EQ(Priorities(root), (std::vector<int>{10000, 10000, 0, 0, -5}));
    EXPECT_EQ(Members(root),
              (std::vector<Symbol>{Symbol("o-b"), Symbol("o-e"), Symbol("o-a"), Symbol("o-c"), Symbol("o-d")}));
}

// The first hit wins, and every location under a higher entry is searched before the next entry.
TEST_F(LogicalLocation, LookupIsDepthFirstInPriorityOrder) {
    ResourceLogicalLocation* root = Logical("df-root");
    ResourceLogicalLocation* inner = Logical("df-inner");
    MemoryLocation* low = Memory("df-low", {"x.prop", "only-low.prop"});
    MemoryLocation* deep = Memory("df-deep", {"x.prop"});
    MemoryLocation* late = Memory("df-late", {"x.prop"});
    root->AddSet(Symbol("base"), 0, low);
    root->AddSet(Symbol("inner"), 10, inner);
    inner->AddSet(Symbol("a"), -100, deep);
    root->AddSet(Symbol("user"), 10000, Logical("df-empty"));
    root->AddSet(Symbol("same"), 10, late);

    EXPECT_EQ(root->LocateResource(Symbol("x.prop")).get(), deep);
    EXPECT_EQ(root->LocateResource(Symbol("only-low.prop")).get(), low);
    EXPECT_EQ(root->LocateResource(Symbol("none.prop")), nullptr);
    EXPECT_EQ(root->LocateResourceAddress(Symbol("x.prop")), ResourceAddress("/mem/df-deep/x.prop"));
    EXPECT_EQ(root->LocateResourceAddress(Symbol("none.prop")), ResourceAddress());
}

// A member that would close a loop is refused, so lookups and listings always end.
TEST_F(LogicalLocation, AMemberThatWouldCloseALoopIsRefused) {
    ResourceLogicalLocation* top = Logical("loop-top");
    ResourceLogicalLocation* middle = Logical("loop-middle");
    MemoryLocation* leaf = Memory("loop-leaf", {"x.prop"});
    top->AddSet(Symbol("middle"), 0, middle);
    middle->AddSet(Symbol("leaf"), 0, leaf);
    top->AddSet(Symbol("self"), 0, top);       // itself
    middle->AddSet(Symbol("back"), 0, top);    // through a member
    leaf->AddSet(Symbol("back"), 0, middle);   // a concrete location's own member list too
    middle->AddSet(Symbol("again"), 5, leaf);  // a second path to the same member is no loop

    Set<Symbol> names;
    EXPECT_TRUE(top->GetResources(names, nullptr));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(top->LocateResource(Symbol("x.prop")).get(), leaf);
    EXPECT_EQ(top->LocateResource(Symbol("none.prop")), nullptr);
    EXPECT_TRUE(top->Reaches(leaf));
    EXPECT_FALSE(leaf->Reaches(top));
}

TEST_F(LogicalLocation, LocationWithoutMembers) {
    ResourceLogicalLocation* empty = Logical("empty-loc");
    Set<Symbol> names;
    EXPECT_EQ(empty->LocateResource(Symbol("x")), nullptr);
    EXPECT_TRUE(empty->GetResources(names, nullptr));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(empty->LocateResourceAddress(Symbol("x")), ResourceAddress());
    empty->Activate();
    EXPECT_FALSE(empty->IsActive());
}

TEST_F(LogicalLocation, RemoveSetRemovesOnlyTheFirstMatchingEntry) {
    ResourceLogicalLocation* root = Logical("remove-root");
    MemoryLocation* member = Memory("remove-member", {});
    root->AddSet(Symbol("s"), 10, member);
    root->AddSet(Symbol("s"), 0, member);
    root->AddSet(Symbol("t"), 5, member);
    root->RemoveSet(Symbol("s"), Memory("remove-other", {}));
    EXPECT_EQ(Priorities(root), (std::vector<int>{10, 5, 0}));
    root->RemoveSet(Symbol("s"), member);
    EXPECT_EQ(Priorities(root), (std::vector<int>{5, 0}));
    root->ClearSets();
    EXPECT_EQ(root->GetSetCount(), 0);
}

TEST_F(LogicalLocation, FindReturnsTheNewestOfAName) {
    ResourceLogicalLocation* older = Logical("twin");
    ResourceLogicalLocation* newer = Logical("twin");
    EXPECT_NE(older, newer);
    EXPECT_EQ(ResourceLogicalLocation::Find(Symbol("twin")).get(), newer);
    MemoryLocation* concrete = Memory("concrete-by-name", {});
    EXPECT_EQ(ResourceLogicalLocation::Find(Symbol("concrete-by-name")).get(), concrete);
    EXPECT_EQ(ResourceLogicalLocation::Find(Symbol("no-such-location")), nullptr);
    Set<Symbol> all;
    ResourceLogicalLocation::GetAll(all);
    EXPECT_EQ(all.count(Symbol("twin")), 1u);
}

// Enumerations ask every member and combine the answers; the highest holder supplies a map entry.
TEST_F(LogicalLocation, EnumerationCollectsFromEveryMember) {
    ResourceLogicalLocation* root = Logical("enum-root");
    MemoryLocation* high = Memory("enum-high", {"a.prop", "b.lua"});
    MemoryLocation* low = Memory("enum-low", {"a.prop", "c.prop"});
    ResourceConcreteLocation_Lazy* unset = Make<ResourceConcreteLocation_Lazy>(Symbol("enum-lazy"));
    root->AddSet(Symbol("h"), 10, high);
    root->AddSet(Symbol("l"), 0, low);

    Map<Symbol, Ptr<ResourceConcreteLocation>> holders;
    EXPECT_TRUE(root->GetResources(holders, nullptr));
    ASSERT_EQ(holders.size(), 3u);
    EXPECT_EQ(holders[Symbol("a.prop")].get(), high);
    EXPECT_EQ(holders[Symbol("c.prop")].get(), low);

    Set<String> names;
    StringMask mask("*.prop");
    EXPECT_TRUE(root->GetResourceNames(names, &mask));
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.count(String("b.lua")), 0u);

    // A member that fails makes the answer false, and the others are still asked.
    root->AddSet(Symbol("z"), 20, unset);
    Set<Symbol> symbols;
    EXPECT_FALSE(root->GetResources(symbols, nullptr));
    EXPECT_EQ(symbols.size(), 3u);
}

// Lookups on several threads while another thread removes and re-adds the member they are visiting: every
// lookup completes and finds one of the two holders.
TEST_F(LogicalLocation, LookupWhileAnotherThreadRemovesASet) {
    ResourceLogicalLocation* root = Logical("stress-root");
    MemoryLocation* top = Memory("stress-top", {"x.prop"});
    MemoryLocation* base = Memory("stress-base", {"x.prop"});
    root->AddSet(Symbol("base"), 0, base);
    root->AddSet(Symbol("top"), 10, top);

    constexpr int kReaders = 3;
    constexpr int kLookups = 4000;
    std::atomic<int> misses{0};
    std::atomic<int> readersDone{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < kLookups; ++i) {
                Ptr<ResourceConcreteLocation> found = root->LocateResource(Symbol("x.prop"));
                if (found.get() != top && found.get() != base) ++misses;
            }
            ++readersDone;
        });
    }
    threads.emplace_back([&] {
        Ptr<ResourceLogicalLocation> member(top);
        while (readersDone.load() < kReaders) {
            root->RemoveSet(Symbol("top"), member);
            root->AddSet(Symbol("top"), 10, member);
        }
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(Priorities(root), (std::vector<int>{10, 0}));
}

// Readers look up, list and enumerate through a two-level graph while writers add and remove members at
// both levels and make new locations: every lookup finds a location that holds the name (the base always
// does), every member stack is in priority order and every enumeration has all of the base's names.
TEST_F(LogicalLocation, ReadersSeeAWholeGraphWhileWritersChangeIt) {
    ResourceLogicalLocation* root = Logical("graph-root");
    ResourceLogicalLocation* inner = Logical("graph-inner");
    const std::vector<const char*> names = {"g0.prop", "g1.prop", "g2.prop", "g3.prop"};
    root->AddSet(Symbol("base"), 0, Memory("graph-base", names));
    root->AddSet(Symbol("inner"), 5, inner);
    const char* poolNames[] = {"graph-p0", "graph-p1", "graph-p2", "graph-p3", "graph-p4", "graph-p5"};
    std::vector<MemoryLocation*> pool;
    for (int i = 0; i < 6; ++i) pool.push_back(Memory(poolNames[i], {names[i % 4], names[(i + 1) % 4]}));
    std::vector<Symbol> symbols;
    for (const char* name : names) symbols.emplace_back(name);

    auto isDescending = [](ResourceLogicalLocation* location) {
        std::vector<int> priorities = Priorities(location);
        return std::is_sorted(priorities.rbegin(), priorities.rend());
    };
    constexpr int kReaders = 3, kLookups = 3000;
    std::atomic<int> bad{0}, readersDone{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            for (int i = 0; i < kLookups; ++i) {
                const Symbol& name = symbols[static_cast<size_t>(i + r) % symbols.size()];
                Ptr<ResourceConcreteLocation> found = root->LocateResource(name);
                if (!found || !found->HasResource(name)) ++bad;
                if (i % 16 == 0 && !(isDescending(root) && isDescending(inner))) ++bad;
                if (i % 64 == 0) {
                    Set<Symbol> all;
                    root->GetResources(all, nullptr);
                    for (const Symbol& symbol : symbols) bad += all.count(symbol) == 1 ? 0 : 1;
                    if (root->LocateResourceAddress(name) == ResourceAddress()) ++bad;
                }
            }
            ++readersDone;
        });
    }
    // Two writers move the pool's members in and out of both levels under set names of their own.
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            const Symbol setName(w == 0 ? "w0" : "w1");
            std::vector<std::pair<ResourceLogicalLocation*, MemoryLocation*>> added;
            for (int n = 0; readersDone.load() < kReaders; ++n) {
                ResourceLogicalLocation* target = (n + w) % 2 ? root : inner;
                MemoryLocation* member = pool[static_cast<size_t>(n * 5 + w) % pool.size()];
                target->AddSet(setName, (n % 3) * 10 - 5, member);
                added.emplace_back(target, member);
                if (added.size() > 3) {
                    added.front().first->RemoveSet(setName, added.front().second);
                    added.erase(added.begin());
                }
            }
            for (auto& [target, member] : added) target->RemoveSet(setName, member);
        });
    }
    // A third makes new locations and enters them in the inner level.
    std::vector<MemoryLocation*> made;
    threads.emplace_back([&] {
        for (int n = 0; readersDone.load() < kReaders && n < 200; ++n) {
            const std::string name = "graph-new-" + std::to_string(n);
            made.push_back(new MemoryLocation(name.c_str(), {names[static_cast<size_t>(n) % 4]}));
            inner->AddSet(Symbol("new"), n % 7, made.back());
        }
    });
    for (std::thread& t : threads) t.join();
    mMade.insert(mMade.end(), made.begin(), made.end());

    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Priorities(root), (std::vector<int>{5, 0}));
    EXPECT_EQ(inner->GetSetCount(), static_cast<int>(made.size()));
    EXPECT_TRUE(isDescending(inner));
}

TEST_F(ConcreteLocation, OwnSetsAreAskedBeforeOwnResources) {
    MemoryLocation* outer = Memory("own-outer", {"x.prop", "y.prop"});
    MemoryLocation* mapped = Memory("own-mapped", {"x.prop"});
    outer->AddSet(Symbol("patch"), 0, mapped);
    EXPECT_EQ(outer->LocateResource(Symbol("x.prop")).get(), mapped);
    EXPECT_EQ(outer->LocateResource(Symbol("y.prop")).get(), outer);

    Map<Symbol, ResourceAddress> addresses;
    addresses[Symbol("y.prop")] = ResourceAddress("/earlier/y.prop");
    EXPECT_TRUE(outer->GetResources(addresses, nullptr));
    EXPECT_EQ(addresses[Symbol("x.prop")], ResourceAddress("/mem/own-mapped/x.prop"));
    EXPECT_EQ(addresses[Symbol("y.prop")], ResourceAddress("/earlier/y.prop"));

    // Only the location's own names are listed by name.
    Set<String> names;
    EXPECT_TRUE(outer->GetResourceNames(names, nullptr));
    EXPECT_EQ(names.size(), 2u);
    Set<String> none;
    EXPECT_TRUE(Memory("own-empty", {})->GetResourceNames(none, nullptr));
    EXPECT_TRUE(none.empty());
}

TEST_F(ConcreteLocation, RegistryFindsByNameAndAddress) {
    MemoryLocation* older = Memory("reg-twin", {});
    MemoryLocation* newer = Memory("reg-twin", {});
    EXPECT_EQ(ResourceConcreteLocation::Find(Symbol("reg-twin")).get(), newer);
    EXPECT_EQ(ResourceConcreteLocation::FindLocationByResourceAddress(older->GetResourceAddress()).get(), newer);

    MemoryLocation* hidden = Make<MemoryLocation>("reg-list0", std::vector<const char*>{}, eResourceLocationList_Other);
    EXPECT_EQ(ResourceConcreteLocation::Find(Symbol("reg-list0")).get(), hidden);
    EXPECT_EQ(ResourceConcreteLocation::FindLocationByResourceAddress(hidden->GetResourceAddress()), nullptr);
    Set<Symbol> names;
    ResourceConcreteLocation::GetLocations(names);
    EXPECT_EQ(names.count(Symbol("reg-list0")), 1u);

    // Dropping the last reference leaves the location registered.
    { Ptr<ResourceConcreteLocation> use(Memory("reg-dropped", {})); }
    EXPECT_NE(ResourceConcreteLocation::Find(Symbol("reg-dropped")), nullptr);

    // A deleted location leaves the registry.
    ResourceLogicalLocation* dropped = mMade.back();
    mMade.pop_back();
    delete dropped;
    EXPECT_EQ(ResourceConcreteLocation::Find(Symbol("reg-dropped")), nullptr);
    EXPECT_EQ(ResourceConcreteLocation::Find(Symbol("reg-twin")).get(), newer);
}

// Bare and logical addresses resolve through the finder and the registry.
TEST_F(ConcreteLocation, AddressesResolveThroughTheLocations) {
    MemoryLocation* user = Memory("<ResolveUser>/", {"prefs.prop"});
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("User"), 10000, user);

    ResourceAddress bare("prefs.prop");
    EXPECT_EQ(bare.CreateResolvedAddress(), ResourceAddress("/mem/<ResolveUser>//prefs.prop"));
    EXPECT_EQ(*bare.GetLocationAddress(), user->GetResourceAddress());

    ResourceAddress logical("logical:<ResolveUser>/prefs.prop");
    EXPECT_EQ(logical.CreateResolvedAddress(), ResourceAddress("/mem/<ResolveUser>/prefs.prop"));
    EXPECT_EQ(ResourceAddress("logical:<ResolveUser>/").CreateResolvedAddress(), user->GetResourceAddress());
    EXPECT_EQ(ResourceAddress::Create("prefs.prop", 1, true), ResourceAddress("/mem/<ResolveUser>/prefs.prop"));
    EXPECT_EQ(ResourceAddress("missing.prop").CreateResolvedAddress(), ResourceAddress());
}

TEST_F(Finder, MasterLookupAndDefaultLocation) {
    Ptr<ResourceLogicalLocation> master = ResourceFinder::GetMasterLocator();
    ResourceFinder::Initialize();
    EXPECT_EQ(ResourceFinder::GetMasterLocator(), master);

    MemoryLocation* game = Memory("finder-game", {"a.prop", "shared.prop"});
    MemoryLocation* user = Memory("finder-user", {"shared.prop"});
    MemoryLocation* temp = Memory("finder-temp", {"t.prop"});
    master->AddSet(Symbol("Game"), 100, game);
    master->AddSet(Symbol("User"), 10000, user);
    Logical("finder-temp-space")->AddSet(Symbol("Temp Space"), 0, temp);

    EXPECT_EQ(ResourceFinder::LocateResource(Symbol("shared.prop")).get(), user);
    EXPECT_EQ(ResourceFinder::LocateResource(Symbol("t.prop")), nullptr);
    EXPECT_FALSE(ResourceFinder::HasValidLocation(Symbol("missing")));
    EXPECT_TRUE(ResourceFinder::HasValidLocation(Symbol("a.prop")));
    EXPECT_EQ(ResourceFinder::LocateResourceAddress(Symbol("missing")), ResourceAddress());
    EXPECT_EQ(ResourceFinder::LocateResourceAddress(Symbol("a.prop")), ResourceAddress("/mem/finder-game/a.prop"));

    Set<String> names;
    StringMask mask("a*");
    EXPECT_TRUE(ResourceFinder::GetResourceNames(names, &mask));
    EXPECT_EQ(names.size(), 1u);
    names.clear();
    EXPECT_TRUE(ResourceFinder::GetResourceNames(names, nullptr));
    EXPECT_EQ(names.size(), 2u);

    EXPECT_EQ(ResourceFinder::GetDefaultLocation(), nullptr);
    ResourceFinder::SetDefaultLocation(game);
    EXPECT_EQ(ResourceFinder::GetDefaultLocation().get(), game);
    ResourceFinder::SetDefaultLocation(nullptr);
}

TEST_F(LazyLocation, AnswersNothingBeforeItsTargetIsSet) {
    auto* lazy = Make<ResourceConcreteLocation_Lazy>(Symbol("lazy-empty"));
    const Symbol x("x.prop");
    ResourceInfo info;
    Set<Symbol> symbols;
    symbols.insert(Symbol("kept"));
    Map<Symbol, ResourceAddress> addresses;
    EXPECT_FALSE(lazy->HasResource(x));
    EXPECT_EQ(lazy->GetAccess(x), eResourceAccess_None);
    EXPECT_FALSE(lazy->SetAccess(x, eResourceAccess_Write));
    EXPECT_FALSE(lazy->Lock(x));
    EXPECT_FALSE(lazy->GetResourceInfo(x, info));
    EXPECT_FALSE(lazy->Delete(x));
    EXPECT_FALSE(lazy->Rename(x, "y"));
    EXPECT_EQ(lazy->GetResourceName(x), String());
    EXPECT_EQ(lazy->LocateResource(x), nullptr);
    EXPECT_EQ(lazy->GetResourceAddress(), ResourceAddress());
    EXPECT_EQ(lazy->Open(x, eResourceAccess_Read, eResourceOpen_Existing), nullptr);
    EXPECT_FALSE(lazy->GetResources(symbols, nullptr));
    EXPECT_EQ(symbols.size(), 1u);
    EXPECT_FALSE(lazy->GetResources(addresses, nullptr));
    EXPECT_TRUE(addresses.empty());
}

TEST_F(LazyLocation, TheFirstTargetWins) {
    auto* lazy = Make<ResourceConcreteLocation_Lazy>(Symbol("lazy-target"));
    MemoryLocation* first = Memory("lazy-first", {"x.prop"});
    MemoryLocation* second = Memory("lazy-second", {"x.prop", "y.prop"});
    lazy->SetLocation(nullptr);
    EXPECT_EQ(lazy->GetTarget(), nullptr);
    lazy->SetLocation(first);
    lazy->SetLocation(second);
    EXPECT_EQ(lazy->GetTarget(), first);
    EXPECT_EQ(lazy->GetResourceAddress(), first->GetResourceAddress());
    EXPECT_EQ(lazy->LocateResource(Symbol("x.prop")).get(), first);
    EXPECT_FALSE(lazy->HasResource(Symbol("y.prop")));
    EXPECT_EQ(lazy->GetAccess(Symbol("x.prop")), eResourceAccess_ReadWrite);

    // The target, not the lazy location, is entered as the holder.
    Map<Symbol, Ptr<ResourceConcreteLocation>> holders;
    EXPECT_TRUE(lazy->GetResources(holders, nullptr));
    EXPECT_EQ(holders[Symbol("x.prop")].get(), first);
}

// Shutdown deletes every location, concrete ones included, after clearing every member list. It ends the
// location graph for the process, so it runs in a child process.
TEST(LocationShutdown, DeletesEveryLocation) {
    EXPECT_EXIT(
        {
            ResourceFinder::Initialize();
            auto* root = new ResourceLogicalLocation(Symbol("shutdown-root"));
            auto* member = new MemoryLocation("shutdown-member", {"x.prop"});
            root->AddSet(Symbol("s"), 0, member);
            member->AddSet(Symbol("back"), 0, root);
            ResourceFinder::GetMasterLocator()->AddSet(Symbol("s"), 0, root);
            ResourceFinder::Shutdown();
            ResourceLogicalLocation::Shutdown();
            bool gone = !ResourceLogicalLocation::Find(Symbol("shutdown-root")) &&
                        !ResourceConcreteLocation::Find(Symbol("shutdown-member")) &&
                        !ResourceLogicalLocation::Find(Symbol("<>")) && !ResourceFinder::GetMasterLocator() &&
                        !ResourceFinder::LocateResource(Symbol("x.prop"));
            std::exit(gone ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
