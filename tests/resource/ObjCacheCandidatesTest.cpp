#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "resource/ObjCacheCandidates.h"

namespace {

using Key = ObjCacheCandidateKey;

constexpr float kNow = 100.0f;

// Candidates of every class: {has preload, preload in, requested, age}.
std::vector<Key> SampleKeys() {
    struct Sample {
        bool hasPreload;
        float preloadIn;
        float requested;
        int32_t age;
    } samples[] = {
        {true, -2.0f, 0.0f, 500}, {true, 1.0f, 0.0f, 40},  {true, 3.9f, kNow + 9.0f, 40},   // due
        {true, 4.0f, 0.0f, 200},  {false, 0.0f, 0.0f, 121}, {false, 0.0f, 0.0f, 900},          // old
        {false, 0.0f, 0.0f, -3},                                                              // old: negative age
        {false, 0.0f, kNow + 1.0f, 31}, {false, 0.0f, kNow + 7.0f, 300},                      // held
        {false, 0.0f, kNow + 0.5f, 35}, {false, 0.0f, 0.0f, 31}, {false, 0.0f, 0.0f, 119},    // young
        {true, 10.0f, 0.0f, 60},
    };
    std::vector<Key> keys;
    for (const Sample& s : samples) keys.push_back(Key::Make(s.hasPreload, s.preloadIn, s.requested, s.age, kNow));
    return keys;
}

bool Before(const Key& a, const Key& b) { return ObjCacheCandidateBefore(a, b); }

HandleObjectInfo* Fake(intptr_t n) { return reinterpret_cast<HandleObjectInfo*>(n * 16); }

ObjCacheCandidate Entry(intptr_t n) { return ObjCacheCandidate{Fake(n)}; }

}  // namespace

TEST(ObjCacheCandidates, OrderIsAStrictWeakOrdering) {
    std::vector<Key> keys = SampleKeys();
    auto equivalent = [](const Key& a, const Key& b) { return !Before(a, b) && !Before(b, a); };
    for (const Key& a : keys) {
        EXPECT_FALSE(Before(a, a));
        for (const Key& b : keys) {
            if (Before(a, b)) {
                EXPECT_FALSE(Before(b, a));
            }
            for (const Key& c : keys) {
                if (Before(a, b) && Before(b, c)) {
                    EXPECT_TRUE(Before(a, c));
                }
                if (equivalent(a, b) && equivalent(b, c)) {
                    EXPECT_TRUE(equivalent(a, c));
                }
            }
        }
    }
    // The pair the pairwise rules leave unordered: young and old, both unheld. Were they equivalent,
    // young(31) ~ old(900) ~ young(119) with young(31) before young(119) would break the sorts.
    Key young = Key::Make(false, 0.0f, 0.0f, 31, kNow);
    Key old = Key::Make(false, 0.0f, 0.0f, 900, kNow);
    EXPECT_TRUE(Before(old, young));
    EXPECT_FALSE(Before(young, old));
}

TEST(ObjCacheCandidates, OrderKeepsTheRulesForOrderedPairs) {
    auto make = [](bool hasPreload, float preloadIn, float requested, int32_t age) {
        return Key::Make(hasPreload, preloadIn, requested, age, kNow);
    };
    // Due: earlier preload first, and before everything else.
    EXPECT_TRUE(Before(make(true, -1.0f, 0.0f, 5), make(true, 2.0f, 0.0f, 900)));
    EXPECT_TRUE(Before(make(true, 3.0f, 0.0f, 5), make(false, 0.0f, 0.0f, 900)));
    EXPECT_TRUE(Before(make(true, 3.0f, 0.0f, 5), make(true, 6.0f, 0.0f, 900)));
    EXPECT_FALSE(Before(make(false, 0.0f, 0.0f, 900), make(true, 3.0f, 0.0f, 5)));
    // Old unheld: the more recently used first; before held and young.
    EXPECT_TRUE(Before(make(false, 0.0f, 0.0f, 130), make(false, 0.0f, 0.0f, 400)));
    EXPECT_TRUE(Before(make(false, 0.0f, 0.0f, 400), make(false, 0.0f, kNow + 2.0f, 400)));
    // Held: the later request first; before young unheld, after old unheld.
    EXPECT_TRUE(Before(make(false, 0.0f, kNow + 9.0f, 40), make(false, 0.0f, kNow + 2.0f, 40)));
    EXPECT_TRUE(Before(make(false, 0.0f, kNow + 2.0f, 40), make(false, 0.0f, 0.0f, 40)));
    EXPECT_FALSE(Before(make(false, 0.0f, kNow + 2.0f, 40), make(false, 0.0f, 0.0f, 400)));
    // A request within half a second does not hold; young unheld by age.
    EXPECT_TRUE(Before(make(false, 0.0f, kNow + 0.5f, 40), make(false, 0.0f, 0.0f, 50)));
    EXPECT_FALSE(Before(make(false, 0.0f, 0.0f, 50), make(false, 0.0f, 0.0f, 40)));
}

TEST(ObjCacheCandidates, RingWrapsAndTrims) {
    ObjCacheCandidateRing ring;
    for (int i = 0; i < ObjCacheCandidateRing::kCapacity; ++i) ASSERT_TRUE(ring.PushBack(Entry(i + 1)));
    EXPECT_TRUE(ring.IsFull());
    EXPECT_FALSE(ring.PushBack(Entry(5000)));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ring.PopFront().mpInfo, Fake(i + 1));
    // The tail wraps into the freed slots; positions still count from the head.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(ring.PushBack(Entry(2000 + i)));
    EXPECT_EQ(ring.At(0).mpInfo, Fake(11));
    EXPECT_EQ(ring.At(ring.Size() - 1).mpInfo, Fake(2009));
    EXPECT_EQ(ring.PopBack().mpInfo, Fake(2009));
    EXPECT_EQ(ring.Size(), ObjCacheCandidateRing::kCapacity - 1);
    ring.Clear();
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.PopFront().mpInfo, nullptr);
    EXPECT_EQ(ring.PopBack().mpInfo, nullptr);
}

TEST(ObjCacheCandidates, StripeSortTouchesOnlyItsStripe) {
    // Entries carry their age in their pointer value; a wrapped ring shows that positions follow the head.
    ObjCacheCandidateRing ring;
    for (int i = 0; i < 1000; ++i) ring.PushBack(Entry(1));
    for (int i = 0; i < 1000; ++i) ring.PopFront();
    const int32_t n = 100;
    for (int32_t i = 0; i < n; ++i) {
        ObjCacheCandidate entry = Entry(1000 - i * 7 % 500);
        entry.mLastUsedFrame = i;  // moves with its entry
        ring.PushBack(entry);
    }
    std::vector<HandleObjectInfo*> before;
    for (int32_t i = 0; i < n; ++i) before.push_back(ring.At(i).mpInfo);

    auto keyOf = [](const ObjCacheCandidate& entry, void*, Key& key) {
        key = Key::Make(false, 0.0f, 0.0f, int32_t(reinterpret_cast<intptr_t>(entry.mpInfo) / 16), kNow);
    };
    ObjCacheSortCandidates(ring, 3, 99, 16, keyOf, nullptr);
    for (int32_t i = 0; i < n; ++i) {
        if (i % 16 != 3 || i >= 99) {
            EXPECT_EQ(ring.At(i).mpInfo, before[i]) << i;
        }
    }
    for (int32_t i = 3 + 16; i < 99; i += 16) EXPECT_LE(ring.At(i - 16).mpInfo, ring.At(i).mpInfo) << i;
    // Each entry's copy of its record travels with it.
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(ring.At(i).mpInfo, Fake(1000 - ring.At(i).mLastUsedFrame * 7 % 500)) << i;

    // A window: contiguous positions, clipped to the ring's size.
    ObjCacheSortCandidates(ring, 40, 200, 1, keyOf, nullptr);
    for (int32_t i = 41; i < n; ++i) EXPECT_LE(ring.At(i - 1).mpInfo, ring.At(i).mpInfo) << i;
}

namespace {

// Keys by record number, for the sort tests' entries (record n carries key n of the table).
struct KeyTable {
    std::vector<Key> mKeys;
};

void KeyFromTable(const ObjCacheCandidate& entry, void* data, Key& key) {
    key = static_cast<KeyTable*>(data)->mKeys[size_t(reinterpret_cast<intptr_t>(entry.mpInfo) / 16)];
}

}  // namespace

TEST(ObjCacheCandidates, SortIsAStableSortByTheOrder) {
    // Every class, ties within each, zeros of both signs, infinities and the age extremes; a record's
    // number is its place in the input, so a stable sort keeps equal keys in that order.
    const float inf = std::numeric_limits<float>::infinity();
    const Key kinds[] = {
        Key::Make(true, 0.0f, 0.0f, 10, kNow),         Key::Make(true, -0.0f, 0.0f, 20, kNow),
        Key::Make(true, -inf, 0.0f, 10, kNow),         Key::Make(true, -2.5f, 0.0f, 10, kNow),
        Key::Make(true, 3.0f, 0.0f, 10, kNow),         Key::Make(false, 0.0f, 0.0f, 500, kNow),
        Key::Make(false, 0.0f, 0.0f, INT32_MIN, kNow), Key::Make(false, 0.0f, 0.0f, INT32_MAX, kNow),
        Key::Make(false, 0.0f, 0.0f, -3, kNow),        Key::Make(false, 0.0f, inf, 40, kNow),
        Key::Make(false, 0.0f, kNow + 2.0f, 40, kNow), Key::Make(false, 0.0f, kNow + 9.0f, 300, kNow),
        Key::Make(false, 0.0f, 0.0f, 0, kNow),         Key::Make(false, 0.0f, 0.0f, 119, kNow),
    };
    KeyTable table;
    ObjCacheCandidateRing ring;
    for (int i = 0; i < 900; ++i) ring.PushBack(Entry(0));
    for (int i = 0; i < 900; ++i) ring.PopFront();
    uint32_t seed = 7;
    for (int32_t n = 0; n < 300; ++n) {
        seed = seed * 1103515245u + 12345u;
        table.mKeys.push_back(kinds[(seed >> 16) % std::size(kinds)]);
        ring.PushBack(Entry(n));
    }
    struct Range {
        int32_t first, end, stride;
    } ranges[] = {{0, 64, 1}, {200, 300, 1}, {5, 300, 16}, {0, 300, 5}, {31, 300, 64}};
    for (const Range& range : ranges) {
        std::vector<int32_t> positions;
        std::vector<HandleObjectInfo*> expected;
        std::vector<HandleObjectInfo*> others;
        for (int32_t p = 0; p < ring.Size(); ++p) others.push_back(ring.At(p).mpInfo);
        for (int32_t p = range.first; p < range.end && positions.size() < 64; p += range.stride) {
            positions.push_back(p);
            expected.push_back(ring.At(p).mpInfo);
        }
        auto keyOf = [&](HandleObjectInfo* info) {
            return table.mKeys[size_t(reinterpret_cast<intptr_t>(info) / 16)];
        };
        std::stable_sort(expected.begin(), expected.end(),
                         [&](HandleObjectInfo* a, HandleObjectInfo* b) { return Before(keyOf(a), keyOf(b)); });
        ObjCacheSortCandidates(ring, range.first, range.end, range.stride, &KeyFromTable, &table);
        for (size_t i = 0; i < positions.size(); ++i) {
            EXPECT_EQ(ring.At(positions[i]).mpInfo, expected[i]) << range.first << "/" << range.stride << " " << i;
            others[size_t(positions[i])] = expected[i];
        }
        for (int32_t p = 0; p < ring.Size(); ++p) EXPECT_EQ(ring.At(p).mpInfo, others[size_t(p)]) << p;
    }
}

TEST(ObjCacheCandidates, SortOfKeysMakeNeverGivesKeepsTheRange) {
    // A time that is not a number, or a class beyond the listed ones, has no place in the order: the sort
    // still moves only the entries of its range, each to one place, and orders the keys that compare.
    Key nanDue;
    nanDue.mClass = Key::eDue;
    nanDue.mTime = std::nanf("");
    Key unknown;
    unknown.mClass = 7;
    KeyTable table;
    table.mKeys = {Key::Make(false, 0.0f, 0.0f, 900, kNow), Key::Make(false, 0.0f, 0.0f, 300, kNow), nanDue,
                   Key::Make(false, 0.0f, 0.0f, 200, kNow), unknown, Key::Make(true, 1.0f, 0.0f, 5, kNow)};
    ObjCacheCandidateRing ring;
    for (int32_t n = 0; n < 6; ++n) ring.PushBack(Entry(n));
    ring.PushBack(Entry(0));
    ObjCacheSortCandidates(ring, 0, 6, 1, &KeyFromTable, &table);
    std::vector<HandleObjectInfo*> sorted;
    for (int32_t p = 0; p < 6; ++p) sorted.push_back(ring.At(p).mpInfo);
    std::vector<HandleObjectInfo*> all = sorted;
    std::sort(all.begin(), all.end());
    for (int32_t n = 0; n < 6; ++n) EXPECT_EQ(all[size_t(n)], Fake(n));
    EXPECT_EQ(ring.At(6).mpInfo, Fake(0));
    // The old entries, on both sides of the NaN one, come out in their order.
    auto place = [&](intptr_t n) { return std::find(sorted.begin(), sorted.end(), Fake(n)) - sorted.begin(); };
    EXPECT_LT(place(3), place(1));
    EXPECT_LT(place(1), place(0));
}
