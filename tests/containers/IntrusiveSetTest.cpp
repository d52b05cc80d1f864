#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "containers/IntrusiveSet.h"

namespace {

struct Item : IntrusiveSetHook {
    explicit Item(uint64_t key = 0) : mKey(key) {}
    uint64_t mKey;
};

struct ItemKey {
    static uint64_t Get(const Item& item) { return item.mKey; }
};

using ItemSet = IntrusiveSet<Item, ItemKey>;

std::vector<uint64_t> Keys(const ItemSet& set) {
    std::vector<uint64_t> keys;
    for (const Item& item : set) keys.push_back(item.mKey);
    return keys;
}

std::vector<uint64_t> KeysBackwards(const ItemSet& set) {
    std::vector<uint64_t> keys;
    for (Item* item = set.Last(); item != nullptr; item = ItemSet::Prev(item)) keys.push_back(item->mKey);
    return keys;
}

// Inserts, erases and unlinks at random against a std::map, checking the tree after every step. Keys come
// from a small range (so duplicates are offered often) spread over the whole 64-bit range.
TEST(IntrusiveSet, RandomEditsKeepTheTreeSoundAndMatchAnOrderedMap) {
    std::mt19937_64 random(20261214);
    std::vector<uint64_t> keyPool(160);
    for (uint64_t& key : keyPool) key = random();
    keyPool[0] = 0;
    keyPool[1] = ~uint64_t(0);
    keyPool[2] = uint64_t(1) << 63;
    std::vector<Item> items(320);
    for (size_t i = 0; i < items.size(); ++i) items[i].mKey = keyPool[i % keyPool.size()];

    ItemSet set;
    std::map<uint64_t, Item*> expected;
    for (int step = 0; step < 2000; ++step) {
        Item& item = items[random() % items.size()];
        const int action = int(random() % 3);
        if (!item.IsLinked()) {
            const auto [held, inserted] = set.Insert(item);
            const auto found = expected.find(item.mKey);
            if (found == expected.end()) {
                ASSERT_TRUE(inserted);
                ASSERT_EQ(held, &item);
                expected[item.mKey] = &item;
            } else {
                ASSERT_FALSE(inserted);
                ASSERT_EQ(held, found->second);
                ASSERT_FALSE(item.IsLinked());
            }
        } else {
            if (action == 0) set.Erase(item);
            else item.Unlink();
            expected.erase(item.mKey);
            ASSERT_FALSE(item.IsLinked());
        }
        const char* problem = set.CheckInvariants();
        ASSERT_EQ(problem, nullptr) << problem << " after step " << step;

        const uint64_t probe = keyPool[random() % keyPool.size()] + (random() % 3) - 1;
        const auto found = expected.find(probe);
        ASSERT_EQ(set.Find(probe), found == expected.end() ? nullptr : found->second);
        const auto lower = expected.lower_bound(probe);
        ASSERT_EQ(set.LowerBound(probe), lower == expected.end() ? nullptr : lower->second);
        if (step % 50 == 0) {
            std::vector<uint64_t> keys;
            for (const auto& entry : expected) keys.push_back(entry.first);
            ASSERT_EQ(Keys(set), keys);
            std::reverse(keys.begin(), keys.end());
            ASSERT_EQ(KeysBackwards(set), keys);
            ASSERT_EQ(set.Count(), int(expected.size()));
        }
    }
    // Ascending inserts, then erasing from both ends in turn: the rotation-heavy patterns, and the first and
    // last elements leaving while they still have a child.
    set.UnlinkAll();
    std::vector<Item> run(200);
    for (size_t i = 0; i < run.size(); ++i) run[i].mKey = i;
    for (Item& item : run) {
        ASSERT_TRUE(set.Insert(item).second);
        ASSERT_EQ(set.CheckInvariants(), nullptr);
    }
    for (bool fromFront = true; !set.Empty(); fromFront = !fromFront) {
        set.Erase(fromFront ? *set.First() : *set.Last());
        const char* problem = set.CheckInvariants();
        ASSERT_EQ(problem, nullptr) << problem;
    }
}

TEST(IntrusiveSet, KeysCompareAsUnsignedHighWordFirst) {
    const std::vector<uint64_t> sorted = {
        0,
        1,
        0x00000000FFFFFFFFull,  // every low bit set still sorts below the smallest high word
        0x0000000100000000ull,
        0x7FFFFFFFFFFFFFFFull,
        0x8000000000000000ull,  // only the top bit: above every "positive" key
        0x8000000000000001ull,
        0xFFFFFFFF00000000ull,
        0xFFFFFFFFFFFFFFFFull,
    };
    std::vector<Item> items;
    for (uint64_t key : sorted) items.emplace_back(key);
    std::shuffle(items.begin(), items.end(), std::mt19937(7));
    ItemSet set;
    for (Item& item : items) ASSERT_TRUE(set.Insert(item).second);
    EXPECT_EQ(Keys(set), sorted);
    EXPECT_EQ(set.LowerBound(0x7FFFFFFFFFFFFFFFull + 1)->mKey, 0x8000000000000000ull);
    EXPECT_EQ(set.LowerBound(0x0000000000000002ull)->mKey, 0x00000000FFFFFFFFull);
    for (uint64_t key : sorted) EXPECT_EQ(set.Find(key)->mKey, key);
}

TEST(IntrusiveSet, DuplicatesAndLinkedElementsAreRefused) {
    Item first(5), twin(5), other(6);
    ItemSet set, second;
    ASSERT_EQ(set.Insert(first), std::make_pair(&first, true));
    EXPECT_EQ(set.Insert(twin), std::make_pair(&first, false));
    EXPECT_FALSE(twin.IsLinked());
    // Inserting again what is already held changes nothing.
    EXPECT_EQ(set.Insert(first), std::make_pair(&first, false));
    EXPECT_EQ(set.Count(), 1);
    // An element of another set stays where it is.
    ASSERT_TRUE(second.Insert(other).second);
    EXPECT_EQ(set.Insert(other), std::make_pair(static_cast<Item*>(nullptr), false));
    EXPECT_EQ(second.First(), &other);
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.CheckInvariants(), nullptr);
    EXPECT_EQ(second.CheckInvariants(), nullptr);
}

TEST(IntrusiveSet, ElementsDestroyedWhileLinkedLeaveTheSet) {
    ItemSet set;
    std::vector<std::unique_ptr<Item>> items;
    for (uint64_t key = 0; key < 40; ++key) {
        items.push_back(std::make_unique<Item>(key * 7 % 40));
        ASSERT_TRUE(set.Insert(*items.back()).second);
    }
    // Destroy the first, the last, the root region and the rest in a scattered order.
    std::mt19937 random(3);
    std::shuffle(items.begin(), items.end(), random);
    for (int remaining = 40; remaining > 0; --remaining) {
        items.pop_back();
        ASSERT_EQ(set.Count(), remaining - 1);
        ASSERT_EQ(set.CheckInvariants(), nullptr);
    }
    EXPECT_TRUE(set.Empty());
    EXPECT_EQ(set.First(), nullptr);
}

TEST(IntrusiveSet, ASetDestroyedFirstLeavesItsElementsUnlinked) {
    Item a(1), b(2);
    {
        ItemSet set;
        set.Insert(a);
        set.Insert(b);
    }
    EXPECT_FALSE(a.IsLinked());
    EXPECT_FALSE(b.IsLinked());
    // A fresh set takes them again.
    ItemSet again;
    EXPECT_TRUE(again.Insert(b).second);
    EXPECT_TRUE(again.Insert(a).second);
    EXPECT_EQ(Keys(again), (std::vector<uint64_t>{1, 2}));
}

TEST(IntrusiveSet, CopiesOfAnElementAreUnlinked) {
    Item original(9), target(10);
    ItemSet set;
    set.Insert(original);
    set.Insert(target);
    Item copy(original);
    EXPECT_FALSE(copy.IsLinked());
    target = original;  // the hook stays where it was; only the key would be copied
    target.mKey = 10;
    EXPECT_TRUE(target.IsLinked());
    EXPECT_EQ(set.CheckInvariants(), nullptr);
    EXPECT_EQ(set.Count(), 2);
}

TEST(IntrusiveSet, ClearAndDisposeUnlinksAllThenDisposesInKeyOrder) {
    ItemSet set;
    for (uint64_t key : {50u, 10u, 40u, 20u, 30u, 60u, 0u}) set.Insert(*new Item(key));
    ItemSet other;
    std::vector<uint64_t> disposed;
    set.ClearAndDispose([&](Item* item) {
        // Every element is already out of the set when the first one is disposed.
        EXPECT_TRUE(set.Empty());
        EXPECT_FALSE(item->IsLinked());
        disposed.push_back(item->mKey);
        if (item->mKey == 30) {
            other.Insert(*item);  // a disposer may hand an element on
        } else {
            delete item;
        }
    });
    EXPECT_EQ(disposed, (std::vector<uint64_t>{0, 10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(other.CheckInvariants(), nullptr);
    other.ClearAndDispose([](Item* item) { delete item; });
    EXPECT_TRUE(other.Empty());
    // The set is usable afterwards.
    Item again(1);
    EXPECT_TRUE(set.Insert(again).second);
}

TEST(IntrusiveSet, WalksStopAtBothEnds) {
    ItemSet set;
    EXPECT_EQ(set.First(), nullptr);
    EXPECT_EQ(set.Last(), nullptr);
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.begin(), set.end());
    EXPECT_EQ(ItemSet::Next(nullptr), nullptr);

    Item only(4);
    set.Insert(only);
    EXPECT_EQ(set.First(), &only);
    EXPECT_EQ(set.Last(), &only);
    EXPECT_EQ(ItemSet::Next(&only), nullptr);
    EXPECT_EQ(ItemSet::Prev(&only), nullptr);

    std::vector<Item> items;
    for (uint64_t key : {1u, 2u, 3u, 5u, 6u}) items.emplace_back(key);
    for (Item& item : items) set.Insert(item);
    EXPECT_EQ(set.First()->mKey, 1u);
    EXPECT_EQ(set.Last()->mKey, 6u);
    EXPECT_EQ(ItemSet::Prev(set.First()), nullptr);
    EXPECT_EQ(ItemSet::Next(set.Last()), nullptr);
    EXPECT_EQ(ItemSet::Next(set.Find(4))->mKey, 5u);
    EXPECT_EQ(ItemSet::Prev(set.Find(5))->mKey, 4u);
    EXPECT_EQ(KeysBackwards(set), (std::vector<uint64_t>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(set.LowerBound(7), nullptr);
    Item loose(8);
    EXPECT_EQ(ItemSet::Next(&loose), nullptr);
}

TEST(IntrusiveSet, ErasingDuringAWalkAfterReadingNext) {
    std::vector<Item> items;
    for (uint64_t key = 0; key < 64; ++key) items.emplace_back(key);
    ItemSet set;
    for (Item& item : items) set.Insert(item);
    for (Item* item = set.First(); item != nullptr;) {
        Item* next = ItemSet::Next(item);
        if (item->mKey % 3 != 0) set.Erase(*item);
        item = next;
    }
    ASSERT_EQ(set.CheckInvariants(), nullptr);
    std::vector<uint64_t> expected;
    for (uint64_t key = 0; key < 64; key += 3) expected.push_back(key);
    EXPECT_EQ(Keys(set), expected);
}

}  // namespace
