#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "animation/Animation.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"
#include "localization/LocalizationHooks.h"
#include "foundation/EngineConstants.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/properties/EngineProperties.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourcePatchSet.h"
#include "sound/SoundData.h"

// Language databases in the global list, preferences of their own, a handle cache, and the localization
// hooks as the engine core fills them (the project id and the switches are the test's). Every database a
// test makes is destroyed (and so unlinked) before the next test.
class LocalizationTest : public ::testing::Test {
protected:
    static inline PropertySet* spPrefs = nullptr;
    static PropertySet* TestPrefs() { return spPrefs; }

    void SetUp() override {
        static const bool installed = [] {
            Meta::MetaSerialize_InitializeIntrinsicsAsync();
            if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
            Thread::IsMainThread();
            Meta::MetaEquivalence_InitializeIntrinsics();
            return true;
        }();
        (void)installed;
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mSavedHooks = LocalizationHooks::Get();
        LocalizationHooks hooks;
        hooks.mpAnimationHandleType = &MetaClassDescription_Typed<Handle<Animation>>::GetMetaClassDescription;
        hooks.mpVoiceHandleType = &MetaClassDescription_Typed<Handle<SoundData>>::GetMetaClassDescription;
        LocalizationHooks::Install(hooks);
        mPrefs = std::make_unique<PropertySet>();
        spPrefs = mPrefs.get();
        EngineProperties::InstallPreferencesGetter(&TestPrefs);
        LanguageDB::gsUseMasterLocReg = false;
        LanguageDB::gsHackyLanguageInvalidate = false;
    }
    void TearDown() override {
        mDatabases.clear();
        EXPECT_EQ(LanguageDB::msLanguageDBList.mCount, 0);
        LanguageDB::msLanguageDBList = LanguageDB::List();
        LanguageDB::gsUseMasterLocReg = true;
        LanguageDB::gsHackyLanguageInvalidate = false;
        EngineProperties::InstallPreferencesGetter(nullptr);
        spPrefs = nullptr;
        mPrefs.reset();
        LocalizationHooks::Install(mSavedHooks);
        ResourcePatchSet::Shutdown();
        HandleBase::Shutdown();
        HandleObjectInfoCache::Destroy();
        ResourceFinder::GetMasterLocator()->ClearSets();
    }

    // A database with id `dbID` of project `project`, joined to the list (as a read does).
    LanguageDB& AddDB(int32_t dbID, uint32_t project = 1) {
        mDatabases.push_back(std::make_unique<LanguageDB>());
        LanguageDB& db = *mDatabases.back();
        db.miUniqueID = dbID;
        db.mProjectID = project;
        db.AddToGlobalList();
        return db;
    }
    // A record with that id (and name, alias) in `db`.
    static LanguageRes& AddRecord(LanguageDB& db, uint32_t id, const char* name = nullptr, uint32_t alias = 0) {
        LanguageRes& record = db.mLanguageResources[id];
        record.mID = id;
        record.mIDAlias = alias;
        if (name != nullptr) record.mResName = Symbol(name);
        return record;
    }
    static std::vector<const LanguageDB*> ListOrder() {
        std::vector<const LanguageDB*> order;
        for (LanguageDB* db = LanguageDB::msLanguageDBList.mpHead; db != nullptr; db = db->mpNext) order.push_back(db);
        return order;
    }

    std::unique_ptr<PropertySet> mPrefs;
    std::vector<std::unique_ptr<LanguageDB>> mDatabases;
    LocalizationHooks mSavedHooks;
};
