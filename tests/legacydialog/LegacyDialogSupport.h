#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../gamelogic/GameLogicFixture.h"
#include "legacydialog/DialogResource.h"
#include "legacydialog/LegacyDialogActing.h"
#include "localization/LanguageDatabase.h"
#include "localization/LanguageResource.h"
#include "reflection/properties/EngineProperties.h"
#include "resource/ObjCacheMgr.h"

inline std::string Str(const String& s) { return std::string(s.data(), s.size()); }

// Acting as the tests want it: a command starting "look" is a look, "act" an act, "stop" a stop that
// neither acts nor looks; each of these parses, anything else fails having set nothing. EMMA, GUARD and
// HERO are actors.
class ActingDouble : public LegacyDialogActing {
public:
    bool InterpretCommand(const String& text, const String&, Command& command) override {
        const std::string t = Str(text);
        if (t.rfind("look", 0) == 0) {
            command.mAction = eLook;
            return true;
        }
        if (t.rfind("act", 0) == 0) {
            command.mAction = eAct;
            return true;
        }
        if (t == "stop") {
            command.mCommand = eStop;
            return true;
        }
        return false;
    }
    bool GameActorExists(const String& actor) override {
        const std::string a = Str(actor);
        return a == "EMMA" || a == "GUARD" || a == "HERO";
    }
};

// The game-logic fixture's start-up and stream helpers.
struct GameLogicFixtureAccess : GameLogicFixture {
    using GameLogicFixture::Read;
    using GameLogicFixture::SetUpTestSuite;
    using GameLogicFixture::Write;
};

// A handle cache and a global object cache, a game-logic set, a legacy language database as the game's,
// the acting double and preferences of the test's own; everything is taken down after each test.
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
        LegacyDialogActing::Install(&mActing);
        spPrefs = &mPrefs;
        EngineProperties::InstallPreferencesGetter(&Prefs);
    }
    void TearDown() override {
        EngineProperties::InstallPreferencesGetter(nullptr);
        spPrefs = nullptr;
        LegacyDialogActing::Install(nullptr);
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
    ActingDouble mActing;
    PropertySet mPrefs;
};
