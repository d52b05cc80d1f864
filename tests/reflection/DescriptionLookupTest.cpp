// Lookups by hash and extension against a model of the global list: the list order after any mix of
// registrations and lookups is the one moving every hit to the head at once would give, and every
// registered hash is found whatever its place in the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DescriptionListSnapshot.h"
#include "foundation/text/CRC64.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"

namespace {

// A run-time description; Shutdown frees it and its name.
MetaClassDescription* Register(const std::string& name, const char* extension = nullptr) {
    auto* d = new MetaClassDescription{};
    char* text = new char[name.size() + 1];
    std::memcpy(text, name.c_str(), name.size() + 1);
    d->mClassFlags.store(eClassFlagHeapDescription);
    d->Initialize(text);
    d->mpExtension = extension;
    d->Insert();
    return d;
}

bool SameLetters(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

// The global list as moving each hit to the head at once leaves it (head first).
struct ListModel {
    std::vector<MetaClassDescription*> mOrder;

    void Insert(MetaClassDescription* d) { mOrder.insert(mOrder.begin(), d); }
    template <class Match>
    MetaClassDescription* Find(Match matches) {
        auto it = std::find_if(mOrder.begin(), mOrder.end(), matches);
        if (it == mOrder.end()) return nullptr;
        MetaClassDescription* found = *it;
        mOrder.erase(it);
        mOrder.insert(mOrder.begin(), found);
        return found;
    }
    MetaClassDescription* FindHash(uint64_t hash) {
        return Find([hash](const MetaClassDescription* d) { return d->mHash == hash; });
    }
    MetaClassDescription* FindExtension(const char* ext) {
        return Find([ext](const MetaClassDescription* d) {
            return d->mpExtension != nullptr && SameLetters(d->mpExtension, ext);
        });
    }
};

class DescriptionLookup : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::Shutdown(); }
    void TearDown() override { MetaClassDescription::Shutdown(); }
};

TEST_F(DescriptionLookup, EveryRegisteredHashIsFoundAndAMissIsNull) {
    std::vector<MetaClassDescription*> all;
    for (int i = 0; i < 1500; ++i) all.push_back(Register("LookupTestType" + std::to_string(i)));
    all.push_back(GetMetaClassDescription_int32());  // a lazy registration after the others
    ASSERT_EQ(MetaClassDescription::GetDescriptionCount(), 1501);
    // Oldest first: with move-to-front each one is the farthest from the head when it is asked for.
    for (MetaClassDescription* d : all)
        EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(d->mHash), d);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(CRC64_CaseInsensitive(0, "LookupTestType1500")),
              nullptr);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(uint64_t(0)), nullptr);
    EXPECT_EQ(MetaClassDescription::GetDescriptionCount(), 1501);
}

TEST_F(DescriptionLookup, ShutdownRemovesEveryHashAndRegistrationBringsThemBack) {
    MetaClassDescription* int32 = GetMetaClassDescription_int32();
    const uint64_t int32Hash = int32->mHash;
    const uint64_t runtimeHash = Register("LookupTestRuntime")->mHash;
    ASSERT_EQ(MetaClassDescription::FindMetaClassDescription(int32Hash), int32);

    MetaClassDescription::Shutdown();
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(int32Hash), nullptr);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(runtimeHash), nullptr);

    EXPECT_EQ(GetMetaClassDescription_int32(), int32);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(int32Hash), int32);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(runtimeHash), nullptr);
    MetaClassDescription* again = Register("LookupTestRuntime");
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(runtimeHash), again);
    EXPECT_EQ(DescriptionListSnapshot(), (std::vector<MetaClassDescription*>{again, int32}));
}

// Random registrations and lookups by hash and by extension, the list compared with the model after
// each step. Two descriptions share a hash (the newer is found first until the older is found by its
// extension), and one has the hash 0 (never initialised).
TEST_F(DescriptionLookup, ListOrderMatchesMovingEachHitToTheFront) {
    static const char* const kExtensions[] = {"scene", "prop", "d3dtx", "chore", "lang"};
    ListModel model;
    std::vector<MetaClassDescription*> all;
    auto add = [&](MetaClassDescription* d) {
        model.Insert(d);
        all.push_back(d);
    };
    add(Register("LookupTestTwin", "twin"));
    auto* zero = new MetaClassDescription{};
    zero->mClassFlags.store(eClassFlagHeapDescription);
    zero->Insert();
    add(zero);

    std::mt19937 random(11);
    for (int step = 0; step < 3000; ++step) {
        const int action = int(random() % 10);
        if (action == 0 || all.size() < 8) {
            const int n = int(all.size());
            add(n == 100 ? Register("LookupTestTwin")
                         : Register("LookupTestOrder" + std::to_string(n),
                                    n % 7 == 0 ? kExtensions[n % 5] : nullptr));
        } else if (action == 1) {
            const char* ext = random() % 4 == 0 ? "TWIN" : kExtensions[random() % 5];
            EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension(ext),
                      model.FindExtension(ext));
        } else {
            const uint64_t hash = action == 2 ? uint64_t(random()) : all[random() % all.size()]->mHash;
            ASSERT_EQ(MetaClassDescription::FindMetaClassDescription(hash), model.FindHash(hash)) << step;
        }
        if (step % 97 == 0 || step > 2950) {
            ASSERT_EQ(DescriptionListSnapshot(), model.mOrder) << step;
        }
    }
}

// Lookups on two threads taking turns: each hit goes ahead of the hits made before it on the other
// thread (each thread stamps hits from its own block of values).
TEST_F(DescriptionLookup, AHitAfterOneOnAnotherThreadComesFirst) {
    MetaClassDescription* x = Register("LookupTestX");
    MetaClassDescription* y = Register("LookupTestY");
    MetaClassDescription* z = Register("LookupTestZ");
    MetaClassDescription* w = Register("LookupTestW");
    std::barrier turn(2);
    std::thread other([&] {
        MetaClassDescription::FindMetaClassDescription(z->mHash);
        turn.arrive_and_wait();
        turn.arrive_and_wait();
        MetaClassDescription::FindMetaClassDescription(y->mHash);
    });
    turn.arrive_and_wait();
    MetaClassDescription::FindMetaClassDescription(x->mHash);
    turn.arrive_and_wait();
    other.join();
    EXPECT_EQ(DescriptionListSnapshot(), (std::vector<MetaClassDescription*>{y, x, z, w}));
}

// Lookups on several threads while another registers: every description registered before a lookup
// starts is found, and the list holds every description once.
TEST_F(DescriptionLookup, LookupsRunWhileOtherThreadsRegister) {
    constexpr int kEarly = 200;
    constexpr int kLate = 1200;
    std::vector<MetaClassDescription*> early;
    for (int i = 0; i < kEarly; ++i) early.push_back(Register("LookupTestEarly" + std::to_string(i)));
    std::vector<uint64_t> lateHashes;
    for (int i = 0; i < kLate; ++i)
        lateHashes.push_back(CRC64_CaseInsensitive(0, ("LookupTestLate" + std::to_string(i)).c_str()));

    std::vector<MetaClassDescription*> late(kLate, nullptr);
    std::atomic<int> registered{0};
    std::atomic<int> failures{0};
    std::barrier start(5);
    auto reader = [&](int seed) {
        std::mt19937 random(seed);
        start.arrive_and_wait();
        while (registered.load() < kLate) {
            MetaClassDescription* d = early[random() % kEarly];
            if (MetaClassDescription::FindMetaClassDescription(d->mHash) != d) failures.fetch_add(1);
            const int known = registered.load();
            if (known > 0) {
                const int i = int(random() % known);
                MetaClassDescription* found = MetaClassDescription::FindMetaClassDescription(lateHashes[i]);
                if (found == nullptr || found->mHash != lateHashes[i]) failures.fetch_add(1);
            }
            if (random() % 64 == 0) (void)MetaClassDescription::GetDescriptionAt(int(random() % 100));
        }
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) readers.emplace_back(reader, t + 1);
    std::thread lazy([&] {
        start.arrive_and_wait();
        (void)MetaClassDescription_Typed<String>::GetMetaClassDescription();
    });
    start.arrive_and_wait();
    for (int i = 0; i < kLate; ++i) {
        late[i] = Register("LookupTestLate" + std::to_string(i));
        registered.store(i + 1);
    }
    for (std::thread& t : readers) t.join();
    lazy.join();
    EXPECT_EQ(failures.load(), 0);

    std::vector<MetaClassDescription*> list = DescriptionListSnapshot();
    std::vector<MetaClassDescription*> expected = early;
    expected.insert(expected.end(), late.begin(), late.end());
    expected.push_back(MetaClassDescription_Typed<String>::GetMetaClassDescription());
    std::sort(list.begin(), list.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list, expected);
    // Quiet again: a lookup leaves its hit at the head.
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(early[0]->mHash), early[0]);
    EXPECT_EQ(MetaClassDescription::GetDescriptionAt(0), early[0]);
}

}  // namespace
