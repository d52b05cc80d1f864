#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../gamelogic/GameLogicFixture.h"
#include "acting/Acting.h"
#include "acting/ActorAgentMapper.h"
#include "legacydialog/DialogResource.h"
#include "localization/LanguageDatabase.h"
#include "localization/LanguageResource.h"
#include "reflection/properties/EngineProperties.h"
#include "resource/ObjCacheMgr.h"

inline std::string Str(const String& s) { return std::string(s.data(), s.size()); }

// The game-logic fixture's start-up and stream helpers.
struct GameLogicFixtureAccess : GameLogicFixture {
    using GameLogicFixture::Read;
    using GameLogicFixture::SetUpTestSuite;
    using GameLogicFixture::Write;
};

// A handle cache and a global object cache, a game-logic set, a legacy language database as the game's,
// preferences of the test's own and the game's acting: the actor to agent mapper "game.aam" (which the
// preferences name) maps the actors EMMA, GUARD and HERO to the agents Emma, Guard and Hero and lists ACTION
// as an action-line actor. Everything is taken down after each test.
class LegacyDialogTest : public ::testing::Test {
protected:
    static inline PropertySet* spPrefs = nullptr;
    static PropertySet* Prefs() { return spPrefs; }

    static void SetUpTestSuite() { GameLogicFixtureAccess::SetUpTestSuite(); }
    void SetUp() override {
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mpObjCache = new ObjCacheMgr();
        ObjCacheMgr::spGlobalObjCache = mpObjCache;
        mLogic = testsupport::CachedPropertySet("runtime_game_logic.prop");
        GameLogic::shGameLogicProps = mLogic;
        mpDatabase = new LanguageDatabase();
        mpDatabase->mName = "english.langdb";
        LanguageDatabase::shLangDb = Handle<LanguageDatabase>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("english.langdb")), mpDatabase,
            MetaClassDescription_Typed<LanguageDatabase>::GetMetaClassDescription()));
        auto* mapper = new ActorAgentMapper();
        mapper->SetActorAgentMapping(String("EMMA"), String("Emma"));
        mapper->SetActorAgentMapping(String("GUARD"), String("Guard"));
        mapper->SetActorAgentMapping(String("HERO"), String("Hero"));
        mapper->mActionActors.insert(String("ACTION"));
        HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("game.aam")), mapper,
            MetaClassDescription_Typed<ActorAgentMapper>::GetMetaClassDescription());
        mPrefs.SetKeyValue<String>(Symbol(ActorAgentMapper::msActorAgentPropKey), String("game.aam"));
        spPrefs = &mPrefs;
        EngineProperties::InstallPreferencesGetter(&Prefs);
    }
    void TearDown() override {
        EngineProperties::InstallPreferencesGetter(nullptr);
        spPrefs = nullptr;
        Acting::Shutdown();
        LanguageDatabase::shLangDb.Clear();
        mpDatabase = nullptr;
        GameLogic::shGameLogicProps = Handle<PropertySet>();
        mLogic = Handle<PropertySet>();
        ObjCacheMgr::spGlobalObjCache = nullptr;
        delete mpObjCache;
        SaveLoadManager::ClearRuntimeProperties(true);
        HandleBase::Shutdown();
        testsupport::EmptyAndDestroyObjectCache();
    }

    template <class T>
    static Ptr<DataStream> Write(T& object) {
        return GameLogicFixtureAccess::Write(object);
    }
    template <class T>
    static MetaOpResult Read(const Ptr<DataStream>& file, T& object) {
        return GameLogicFixtureAccess::Read(file, object);
    }

    LanguageResource& AddRecord(int id, const char* prefix, const char* text, bool shared = false) {
        LanguageResource& record = mpDatabase->mLanguageResources[id];
        record.SetID(id);
        record.SetPrefix(prefix);
        record.SetText(text);
        record.SetShared(shared);
        return record;
    }

    ObjCacheMgr* mpObjCache = nullptr;
    LanguageDatabase* mpDatabase = nullptr;
    Handle<PropertySet> mLogic;
    PropertySet mPrefs;
};
