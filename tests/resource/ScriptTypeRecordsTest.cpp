// Records of the types that scripts see: how they make, copy and convert objects.

#include <gtest/gtest.h>

#include "TestLocations.h"
#include "containers/ContainerInterface.h"
#include "foundation/math/Polar.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"

namespace {

int DropRecord(HandleObjectInfo* info, void*) {
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->Unload();
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

using SetLock = HandleLock<PropertySet>;

const MetaClassDescription* SetLockType() { return MetaClassDescription_Typed<SetLock>::GetMetaClassDescription(); }

class ScriptTypeRecordsTest : public LocationTest {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        LocationTest::SetUp();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    }
    void TearDown() override {
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&DropRecord, nullptr);
        HandleObjectInfoCache::Destroy();
        LocationTest::TearDown();
    }
};

}  // namespace

TEST(ScriptTypeRecords, PolarMadeThroughItsRecordIsTheUnitRadius) {
    const MetaClassDescription* d = MetaClassDescription_Typed<Polar>::GetMetaClassDescription();
    auto* made = static_cast<Polar*>(d->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mR, 1.0f);
    EXPECT_EQ(made->mTheta, 0.0f);
    EXPECT_EQ(made->mPhi, 0.0f);
    made->mTheta = 0.5f;
    Polar copy(0, 0, 0);
    d->Destroy(&copy);
    d->CopyConstruct(&copy, made);
    EXPECT_EQ(copy.mTheta, 0.5f);
    Polar placed(7, 7, 7);
    d->Construct(&placed);
    EXPECT_EQ(placed.mR, 1.0f);
    EXPECT_EQ(placed.mPhi, 0.0f);
    d->Delete(made);
}

TEST(ScriptTypeRecords, EngineOwnedObjectsAreNotMadeThroughTheirRecords) {
    EXPECT_EQ(MetaClassDescription_Typed<HandleObjectInfo>::GetMetaClassDescription()->New(), nullptr);
    EXPECT_EQ(MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription()->New(), nullptr);
}

TEST_F(ScriptTypeRecordsTest, LockedSetHandleCountsOneLockPerCopy) {
    const MetaClassDescription* d = SetLockType();
    EXPECT_NE(d->mClassFlags & 0x4u, 0u);
    SetLock locked(String("module.prop"));
    HandleObjectInfo* info = locked.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    const int before = info->mLockCount;

    alignas(SetLock) unsigned char place[sizeof(SetLock)];
    d->CopyConstruct(place, &locked);
    EXPECT_EQ(info->mLockCount, before + 1);
    d->Destroy(place);
    EXPECT_EQ(info->mLockCount, before);

    void* fresh = d->New();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(static_cast<SetLock*>(fresh)->GetHandleObjectInfo(), nullptr);
    d->Delete(fresh);
}

TEST_F(ScriptTypeRecordsTest, LockedSetHandleConvertsFromTextAndHandles) {
    const MetaClassDescription* d = SetLockType();
    SetLock target;
    String text("converted.prop");
    Meta::ConvertFromInfo fromText{&text, MetaClassDescription_Typed<String>::GetMetaClassDescription()};
    ASSERT_EQ(d->GetOperationSpecialization(eMetaOpConvertFrom)(&target, d, nullptr, &fromText),
              eMetaOpResultSuccess);
    HandleObjectInfo* info = target.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mLockCount, 1);  // the target's own, the temporary's is gone

    // From a plain handle of another set: the old lock moves to the new record.
    Handle<PropertySet> other;
    other = Symbol("other.prop");
    Meta::ConvertFromInfo fromHandle{&other, MetaClassDescription_Typed<Handle<PropertySet>>::GetMetaClassDescription()};
    ASSERT_EQ(d->GetOperationSpecialization(eMetaOpConvertFrom)(&target, d, nullptr, &fromHandle),
              eMetaOpResultSuccess);
    EXPECT_EQ(info->mLockCount, 0);
    EXPECT_EQ(other.GetHandleObjectInfo()->mLockCount, 1);

    SetLock same(String("other.prop"));
    EXPECT_EQ(d->GetOperationSpecialization(eMetaOpEquivalence) != nullptr, true);
    EXPECT_TRUE(same.EqualTo(target));
}
