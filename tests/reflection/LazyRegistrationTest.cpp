#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "foundation/text/CRC64.h"
#include "reflection/MetaClassDescription_Typed.h"

namespace {

std::atomic<int> gRacedBodies{0};

struct Raced {
    static constexpr auto kMetaTypeName = MetaName{"LazyTestRaced"};
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        gRacedBodies.fetch_add(1);
        static MetaMemberDescription value;
        value.mpName = "mValue";
        value.mpMemberType = GetMetaClassDescription_int32();
        d->AddMember(&value);
    }
};

// A type that holds a list of itself: each description's registration asks for the other's.
struct LazyNode;
struct LazyNodeList {
    static constexpr auto kMetaTypeName = MetaName{"LazyTestNodeList"};
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
struct LazyNode {
    static constexpr auto kMetaTypeName = MetaName{"LazyTestNode"};
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static MetaMemberDescription children;
        children.mpName = "mChildren";
        children.mpMemberType = MetaClassDescription_Typed<LazyNodeList>::GetMetaClassDescription();
        d->AddMember(&children);
    }
};
void LazyNodeList::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static MetaMemberDescription element;
    element.mpName = "mElement";
    element.mpMemberType = MetaClassDescription_Typed<LazyNode>::GetMetaClassDescription();
    d->AddMember(&element);
}

int gSleeps = 0;
std::atomic<int32_t>* gHeldWord = nullptr;
void SleepAndRelease(int milliseconds) {
    EXPECT_EQ(milliseconds, 1);
    ++gSleeps;
    gHeldWord->store(0);
}

TEST(LazyRegistration, SpinLockSleepsOnlyAfter1001ImmediateRetries) {
    std::atomic<int32_t> word{0};
    gSleeps = 0;
    EXPECT_EQ(MetaRegistration::AcquireSpinLock(word, &SleepAndRelease), 0);
    EXPECT_EQ(word.load(), 1);
    // Taken: 1001 retries at once, then a sleep (which here releases the lock), then the retry that wins.
    gHeldWord = &word;
    EXPECT_EQ(MetaRegistration::AcquireSpinLock(word, &SleepAndRelease), 1002);
    EXPECT_EQ(gSleeps, 1);
    MetaRegistration::ReleaseSpinLock(word);
    EXPECT_EQ(word.load(), 0);
}

TEST(LazyRegistration, TwoThreadsRegisteringOneTypeBuildItOnce) {
    MetaClassDescription::Shutdown();  // whatever ran before, the type is unregistered now
    gRacedBodies = 0;
    std::barrier start(2);
    MetaClassDescription* seen[2] = {};
    auto ask = [&](int i) {
        start.arrive_and_wait();
        seen[i] = MetaClassDescription_Typed<Raced>::GetMetaClassDescription();
    };
    std::thread a(ask, 0), b(ask, 1);
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(gRacedBodies.load(), 1);
    EXPECT_EQ(seen[0]->mpFirstMember->mpNextMember, nullptr);  // one member, linked once
    // The type and its member's type "int32".
    EXPECT_EQ(MetaClassDescription::GetDescriptionCount(), 2);
}

TEST(LazyRegistration, SelfContainingTypeRegistersWithoutHanging) {
    MetaClassDescription* node = MetaClassDescription_Typed<LazyNode>::GetMetaClassDescription();
    MetaClassDescription* list = MetaClassDescription_Typed<LazyNodeList>::GetMetaClassDescription();
    EXPECT_TRUE(node->IsInitialized());
    EXPECT_TRUE(list->IsInitialized());
    EXPECT_EQ(node->GetMemberDescription("mChildren")->mpMemberType, list);
    EXPECT_EQ(list->GetMemberDescription("mElement")->mpMemberType, node);
    EXPECT_FALSE(MetaRegistration::IsBeingBuiltByThisThread(node));
}

TEST(LazyRegistration, ThreadsEnteringACycleFromBothEndsFinish) {
    MetaClassDescription::Shutdown();
    std::barrier start(2);
    MetaClassDescription* node = nullptr;
    MetaClassDescription* list = nullptr;
    std::thread a([&] {
        start.arrive_and_wait();
        node = MetaClassDescription_Typed<LazyNode>::GetMetaClassDescription();
    });
    std::thread b([&] {
        start.arrive_and_wait();
        list = MetaClassDescription_Typed<LazyNodeList>::GetMetaClassDescription();
    });
    a.join();
    b.join();
    EXPECT_EQ(node->GetMemberDescription("mChildren")->mpMemberType, list);
    EXPECT_EQ(list->GetMemberDescription("mElement")->mpMemberType, node);
}

TEST(LazyRegistration, ShutdownUnregistersAndRegistrationComesBackWithTheSameHashes) {
    MetaClassDescription* raced = MetaClassDescription_Typed<Raced>::GetMetaClassDescription();
    MetaClassDescription* int32 = GetMetaClassDescription_int32();
    const uint64_t racedHash = raced->mHash;
    const uint64_t int32Hash = int32->mHash;
    EXPECT_EQ(racedHash, CRC64_CaseInsensitive(0, "LazyTestRaced"));

    MetaClassDescription::Shutdown();
    EXPECT_EQ(MetaClassDescription::GetDescriptionCount(), 0);
    EXPECT_FALSE(raced->IsInitialized());
    EXPECT_EQ(raced->mHash, 0u);
    EXPECT_EQ(raced->mpFirstMember, nullptr);
    EXPECT_EQ(raced->mpTypeName, nullptr);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(racedHash), nullptr);

    EXPECT_EQ(MetaClassDescription_Typed<Raced>::GetMetaClassDescription(), raced);
    EXPECT_EQ(raced->mHash, racedHash);
    EXPECT_EQ(GetMetaClassDescription_int32()->mHash, int32Hash);
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(racedHash), raced);
    ASSERT_NE(raced->mpFirstMember, nullptr);
    EXPECT_EQ(raced->mpFirstMember->mpNextMember, nullptr);
}

}  // namespace
