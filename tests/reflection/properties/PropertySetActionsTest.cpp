#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/text/String.h"
#include "foundation/threads/Thread.h"
#include "jobs/MainThreadActions.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/properties/PropertySet.h"
#include "reflection/properties/PropertySetActions.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleObjectInfo.h"

namespace {

const Symbol kCount("count");
const Symbol kName("name");
const Symbol kMissing("missing");

// A child set inheriting from a parent named by a handle; the main-thread queue runs the requests.
class PropertySetActionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Thread::IsMainThread(); }  // the test thread is the main thread
    void SetUp() override {
        MainThreadActions::Initialize();
        mInfo = HandleObjectInfo::Alloc(ResourceAddress(Symbol("parent.prop")),
                                        MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), &mParent);
        mInfo->ModifyHandleCount(1);
        mParent.SetKeyValue<int32_t>(kCount, 12);
        mParent.SetKeyValue<String>(kName, String("text"));
        ASSERT_TRUE(mChild.AddParent(Handle<PropertySet>(mInfo)));
    }
    void TearDown() override {
        mChild.ClearParents();
        mInfo->mpObject.store(nullptr);
        mInfo->ModifyHandleCount(-1);
        MainThreadActions::Shutdown();
    }

    // Runs `request` on a worker while this thread serves the main queue.
    template <class F>
    void OnWorker(F request) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            request();
            done = true;
        });
        while (!done) MainThreadActions::UpdateMainQueue(1);
        worker.join();
    }

    PropertySet mParent;
    PropertySet mChild;
    HandleObjectInfo* mInfo = nullptr;
};

TEST_F(PropertySetActionsTest, WorkerReadsAnInheritedKeyThroughTheMainThread) {
    int count = -1;
    bool found = false;
    OnWorker([&] { found = RequestGetIntKeyValue(&mChild, kCount, count); });
    EXPECT_TRUE(found);
    EXPECT_EQ(count, 12);

    String name;
    OnWorker([&] { found = RequestGetStringKeyValue(&mChild, kName, name); });
    EXPECT_TRUE(found);
    EXPECT_EQ(name, String("text"));
}

TEST_F(PropertySetActionsTest, WorkerReadOfAnotherTypeOrAMissingKeyLeavesTheVariable) {
    int value = 77;
    float f = 1.5f;
    bool found = true;
    OnWorker([&] { found = RequestGetIntKeyValue(&mChild, kName, value); });
    EXPECT_FALSE(found);
    EXPECT_EQ(value, 77);
    OnWorker([&] { found = RequestGetFloatKeyValue(&mChild, kMissing, f); });
    EXPECT_FALSE(found);
    EXPECT_EQ(f, 1.5f);
}

TEST_F(PropertySetActionsTest, MainThreadReadsAtOnce) {
    int count = 0;
    EXPECT_TRUE(RequestGetIntKeyValue(&mChild, kCount, count));
    EXPECT_EQ(count, 12);
    bool flag = true;
    EXPECT_FALSE(RequestGetBoolKeyValue(&mChild, kCount, flag));
    EXPECT_TRUE(flag);
}

// Counts its calls; bound to an owner object.
class OwnedCallback : public FunctionBase {
public:
    explicit OwnedCallback(void* owner) : mpOwner(owner) {}
    bool Equals(const FunctionBase& other) const override { return &other == this; }
    void* GetMethodObj() const override { return mpOwner; }
    void Call(void*, const MetaClassDescription*) override {}
    using FunctionBase::Call;

private:
    void* mpOwner;
};

TEST_F(PropertySetActionsTest, WorkerRemovesAnOwnersCallbacksThroughTheMainThread) {
    int owner = 0;
    int other = 0;
    mChild.AddCallbackBase(kCount, new OwnedCallback(&owner));
    mChild.AddCallbackBase(kName, new OwnedCallback(&owner));
    mChild.AddCallbackBase(kName, new OwnedCallback(&other));
    bool removed = false;
    bool again = true;
    OnWorker([&] {
        Ptr<MTQueuedAction> action(new EnsureAllCallbacksRemoved(&mChild, &owner));
        if (MTADealWithRequest(action.get()) != MTQueuedAction::kNoTicket)
            removed = *static_cast<bool*>(action->GetResults());
        Ptr<MTQueuedAction> second(new EnsureAllCallbacksRemoved(&mChild, &owner));
        if (MTADealWithRequest(second.get()) != MTQueuedAction::kNoTicket)
            again = *static_cast<bool*>(second->GetResults());
    });
    EXPECT_TRUE(removed);
    EXPECT_FALSE(again);  // nothing of that owner is left
    EXPECT_FALSE(mChild.HasCallback(kCount, nullptr));
    EXPECT_TRUE(mChild.HasCallback(kName, nullptr));  // the other owner's callback stays
}

}  // namespace
