#include <gtest/gtest.h>

#include "core/GameEngine.h"
#include "core/SaveLoadManager.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "gamelogic/GameLogic.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"

namespace {

int UnloadAndRemove(HandleObjectInfo* info, void*) {
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->Unload();
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

class GameLogicTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mPrefs = Cached("prefs.prop");
        GameEngine::GetPreferencesHandle() = mPrefs;
    }
    void TearDown() override {
        GameLogic::Shutdown();
        GameEngine::GetPreferencesHandle() = HandleBase();
        mPrefs = HandleBase();
        SaveLoadManager::ClearRuntimeProperties(true);
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemove, nullptr);
        HandleObjectInfoCache::Destroy();
    }
    static Handle<PropertySet> Cached(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        return Handle<PropertySet>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), type->New(), type));
    }
    Handle<PropertySet> mPrefs;
};

TEST_F(GameLogicTest, WithoutThePreferenceTheKeyIsCreatedAndThereIsNoParent) {
    GameLogic::Initialize();
    String name("unset");
    ASSERT_TRUE(mPrefs.GetObject()->GetKeyValue<String>(Symbol(GameLogic::kDefaultsPreference), name));
    EXPECT_TRUE(name.empty());
    PropertySet* logic = GameLogic::GetProperties().GetObject();
    ASSERT_NE(logic, nullptr);
    EXPECT_EQ(logic->GetNumParents(), 0);
}

TEST_F(GameLogicTest, NamesWithASchemeOrFolderGiveNoParent) {
    Handle<PropertySet> defaults = Cached("logic_defaults.prop");
    mPrefs.GetObject()->SetKeyValue<String>(Symbol(GameLogic::kDefaultsPreference), String("x:/logic_defaults.prop"));
    GameLogic::Initialize();
    EXPECT_EQ(GameLogic::GetProperties().GetObject()->GetNumParents(), 0);
}

TEST_F(GameLogicTest, SetPropertiesKeepsStateForTheSameParentAndClearsItForAnother) {
    Handle<PropertySet> defaults = Cached("logic_defaults.prop");
    Handle<PropertySet> other = Cached("other_defaults.prop");
    mPrefs.GetObject()->SetKeyValue<String>(Symbol(GameLogic::kDefaultsPreference), String("logic_defaults.prop"));
    GameLogic::Initialize();
    PropertySet* logic = GameLogic::GetProperties().GetObject();
    ASSERT_NE(logic, nullptr);
    EXPECT_TRUE(logic->IsMyParent(defaults, false));
    logic->SetKeyValue<int32_t>(Symbol("door_open"), 1);
    GameLogic::SetProperties(defaults);
    EXPECT_TRUE(logic->ExistKey(Symbol("door_open"), false));
    GameLogic::SetProperties(other);
    EXPECT_FALSE(logic->ExistKey(Symbol("door_open"), false));
    EXPECT_FALSE(logic->IsMyParent(defaults, false));
    EXPECT_TRUE(logic->IsMyParent(other, false));
    // No agent: nothing changes.
    GameLogic::SetAgentProperties(Handle<PropertySet>());
    EXPECT_EQ(GameLogic::GetProperties().GetObject(), logic);
}

}  // namespace
