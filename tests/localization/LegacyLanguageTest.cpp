#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../resource/TestLocations.h"
#include "LocalizationTestSupport.h"
#include "localization/LanguageDatabase.h"
#include "localization/LanguageResource.h"
#include "localization/LanguageResourceProxy.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "stream/MetaStream.h"

namespace {

std::string Str(const String& s) { return std::string(s.data(), s.size()); }

// Legacy databases installed in the handle cache under their names, as loaded resources would be; the global
// object cache exists and "french" is a patch set, so the game language may become french.
class LegacyLanguageTest : public LocalizationTest {
protected:
    void SetUp() override {
        LocalizationTest::SetUp();
        mpObjCache = new ObjCacheMgr();
        ObjCacheMgr::spGlobalObjCache = mpObjCache;
        new ResourcePatchSet(Symbol("french"), 1);
    }
    void TearDown() override {
        LanguageDatabase::Shutdown();
        ObjCacheMgr::spGlobalObjCache = nullptr;
        delete mpObjCache;
        LocalizationTest::TearDown();
    }

    LanguageDatabase* Install(const char* name) {
        auto* db = new LanguageDatabase();
        db->mName = name;
        const MetaClassDescription* type = MetaClassDescription_Typed<LanguageDatabase>::GetMetaClassDescription();
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), db, type);
        return db;
    }
    static LanguageResource& AddLine(LanguageDatabase& db, int id, const char* text, const char* prefix = "") {
        LanguageResource& line = db.mLanguageResources[id];
        line.SetID(id);
        line.SetText(text);
        line.SetPrefix(prefix);
        return line;
    }
    static HandleObjectInfo* InfoOf(const char* name) {
        return HandleObjectInfoCache::smSingleton->FindCachedObject(ResourceAddress(Symbol(name))).GetHandleObjectInfo();
    }
    static bool Locked(const char* name) { return InfoOf(name)->HasFlags(HandleObjectInfo::eNotUnloadable); }

    ObjCacheMgr* mpObjCache = nullptr;
};

TEST_F(LegacyLanguageTest, SettingTheGameDatabaseSwitchesLocksAndLanguage) {
    Install("english.langdb");
    Install("french.langdb");
    LanguageDatabase::SetGameLangDB("english.langdb");
    EXPECT_TRUE(Locked("english.langdb"));
    EXPECT_EQ(Str(LanguageDB::GetGameLanguage()), "english");

    // The current name again reloads nothing and leaves the language alone.
    mPrefs->SetKeyValue(kPropKeyGameLanguage, String("german"));
    LanguageDatabase::SetGameLangDB("english.langdb");
    EXPECT_EQ(Str(LanguageDB::GetGameLanguage()), "german");
    EXPECT_TRUE(Locked("english.langdb"));

    LanguageDatabase::SetGameLangDB("french.langdb");
    EXPECT_FALSE(Locked("english.langdb"));
    EXPECT_TRUE(Locked("french.langdb"));
    EXPECT_EQ(LanguageDatabase::GetGameLangDB().GetHandleObjectInfo(), InfoOf("french.langdb"));
    EXPECT_EQ(Str(LanguageDB::GetGameLanguage()), "french");

    // A missing database: the old one is unlocked and forgotten, the language stays.
    LanguageDatabase::SetGameLangDB("missing.langdb");
    EXPECT_FALSE(Locked("french.langdb"));
    EXPECT_EQ(LanguageDatabase::GetGameLangDB().GetObject(), nullptr);
    EXPECT_EQ(LanguageDatabase::GetGameLangDB().GetObjectName(), Symbol("missing.langdb"));
    EXPECT_EQ(Str(LanguageDB::GetGameLanguage()), "french");
}

TEST_F(LegacyLanguageTest, NamesThatAreNotBareResourceNamesChangeNothing) {
    Install("english.langdb");
    LanguageDatabase::SetGameLangDB("english.langdb");
    for (const char* name : {"../french.langdb", "lang\\french.langdb", "c:french.langdb", "french\n.langdb"}) {
        LanguageDatabase::SetGameLangDB(name);
        EXPECT_EQ(LanguageDatabase::GetGameLangDB().GetHandleObjectInfo(), InfoOf("english.langdb")) << name;
        EXPECT_TRUE(Locked("english.langdb")) << name;
    }
    EXPECT_EQ(Str(LanguageDB::GetGameLanguage()), "english");
}

TEST_F(LegacyLanguageTest, GameDatabaseNameWaitsForTheObjectCache) {
    ObjCacheMgr::spGlobalObjCache = nullptr;
    EXPECT_EQ(Str(LanguageDatabase::GetGameLangDBName()), "");
    EXPECT_FALSE(mPrefs->ExistKey(kPropKeyGameLangDB, true)) << "nothing written before the cache exists";
    ObjCacheMgr::spGlobalObjCache = mpObjCache;
    EXPECT_EQ(Str(LanguageDatabase::GetGameLangDBName()), "english.langdb");
    EXPECT_TRUE(mPrefs->ExistKey(kPropKeyGameLangDB, false));
}

TEST_F(LegacyLanguageTest, LocalizedOnlyWhenAnotherDatabaseExists) {
    mPrefs->SetKeyValue(kPropKeyGameLangDB, String("English.langdb"));
    auto* lang = new MemoryLocation("lang", {"english.langdb", "intro.landb"});
    Ptr<ResourceConcreteLocation> folder(lang);
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("lang"), 0, Ptr<ResourceLogicalLocation>(folder.get()));
    EXPECT_FALSE(LanguageDatabase::HasBeenLocalized()) << "names compare without letter case";
    auto* more = new MemoryLocation("more", {"french.langdb"});
    Ptr<ResourceConcreteLocation> other(more);
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("more"), 0, Ptr<ResourceLogicalLocation>(other.get()));
    EXPECT_TRUE(LanguageDatabase::HasBeenLocalized());
    ResourceFinder::GetMasterLocator()->ClearSets();
}

TEST_F(LegacyLanguageTest, LookupByFilePrefersHandleNamesInIdOrder) {
    LanguageDatabase db;
    AddLine(db, 0, "zero");
    AddLine(db, 42, "forty-two");
    LanguageResource& seven = AddLine(db, 7, "seven");
    seven.mhVoiceData = Symbol("42.wav");
    EXPECT_EQ(db.GetResourceByFile("0"), nullptr) << "0 never matches by id";
    EXPECT_EQ(db.GetResourceByFile("42.wav"), &seven) << "a lower id naming the file wins";
    seven.mhVoiceData.Clear();
    EXPECT_EQ(db.GetResourceByFile("42.wav"), db.GetResource(42));
    EXPECT_EQ(db.GetResourceByFile(""), nullptr) << "an empty handle names no file";
    EXPECT_EQ(db.GetResourceByName(Symbol("7.langres")), &seven);
    // A decimal id past 32 bits names nothing (it does not wrap to 42).
    EXPECT_EQ(db.GetResourceByFile("4294967338"), nullptr);
    EXPECT_EQ(db.GetResourceByFile("+42"), db.GetResource(42));
}

TEST(LegacyLanguageText, NewlinesTokensAndQuotes) {
    String text("a\r\n\rb");
    EXPECT_EQ(Str(LanguageDatabase::EnforceNewlines(text)), "a\n\nb");

    char fields[] = "a\t\tb";
    std::vector<std::string> tokens;
    for (char* t = LangDBStrTok(fields, '\t'); t != nullptr; t = LangDBStrTok(nullptr, '\t')) tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "", "b"}));

    struct Case {
        const char* mField;
        bool mQuoted;
    };
    const Case cases[] = {{"\"\"", true},      {"\"a", false},        {"\"ab\"", true},    {"\"\"a\"", false},
                          {"\"\"\"a\"", true}, {"\"\"\"\"\"", false}, {"abc", false},      {"\"", false}};
    for (const Case& c : cases) EXPECT_EQ(IsQuoteDelimited(c.mField), c.mQuoted) << c.mField;
}

TEST_F(LegacyLanguageTest, RecordNamesDerivedResourcesAndEquality) {
    LanguageResource line;
    line.SetID(1234);
    EXPECT_EQ(line.mResSymbol.mCrc64, 0x2496B229E599F658ull);
    EXPECT_EQ(line.mResSymbol, Symbol("1234.langres"));
    EXPECT_EQ(line.RetrieveAnimation().GetObjectName(), Symbol("1234.anm"));
    EXPECT_TRUE(line.RetrieveVoiceData().IsEmpty()) << "1234.wav does not load";
    line.SetNoAnim(true);
    EXPECT_TRUE(line.RetrieveAnimation().IsEmpty());

    line.SetPrefix("  john \t");
    line.SetText("\r\n Hello\rthere \n");
    EXPECT_EQ(Str(line.mPrefix), "john");
    EXPECT_EQ(Str(line.mText), "Hello\nthere");

    LanguageResource copy(line);
    copy.SetDirty(false);
    copy.mCachedLength = 9.0f;
    EXPECT_TRUE(copy == line) << "dirty flags and the cached length do not count";
    copy.SetShared(true);
    EXPECT_FALSE(copy == line);
}

TEST_F(LegacyLanguageTest, RecordsReadFromAStreamAreModified) {
    LanguageDatabase source;
    source.mName = "english";
    AddLine(source, 5, "five", "ANNA").mFlags.mFlags = LanguageResource::eIsVoiced;
    for (auto& [id, line] : source.mLanguageResources) line.SetDirty(false);
    MetaClassDescription* type = MetaClassDescription_Typed<LanguageDatabase>::GetMetaClassDescription();
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&source, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                   &out),
              eMetaOpResultSuccess);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    MetaStream in;
    ASSERT_TRUE(file && in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    LanguageDatabase read;
    ASSERT_EQ(PerformMetaOperation(&read, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                   &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(Str(read.mName), "english");
    const LanguageResource* line = read.GetResource(5);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(*line == source.mLanguageResources[5]);
    EXPECT_EQ(line->mResSymbol, Symbol("5.langres"));
    EXPECT_TRUE(read.IsRecordModified(5));
    EXPECT_FALSE(read.IsRecordModified(6));
    EXPECT_EQ(read.GetSpokenCharacterCount(nullptr, true), 4);
}

TEST_F(LegacyLanguageTest, LengthsOfSilentAndTimedLines) {
    static int sParses = 0;
    sParses = 0;
    LocalizationHooks::Get().mpParseSilentCommand = [](const String& command, const String&, float& length) {
        ++sParses;
        if (command != "silent linelength=2.5") return false;
        length = 2.5f;
        return true;
    };
    LanguageResource line;
    line.SetID(9);
    line.SetText("{other} {silent linelength=2.5} Quiet.");
    line.SetFlags(Flags(LanguageResource::eIsSilent));
    EXPECT_FLOAT_EQ(line.GetLength(), 2.5f);
    EXPECT_FLOAT_EQ(line.GetLength(), 2.5f);
    EXPECT_EQ(sParses, 2) << "scanned once until the record changes";

    const struct {
        size_t mLetters;
        float mSeconds;
    } cases[] = {{40, 3.0f}, {10, 1.0f}, {0, 1.0f}};
    for (const auto& c : cases) {
        LanguageResource timed;
        timed.SetText(String(std::string(c.mLetters, 'x')));
        EXPECT_FLOAT_EQ(timed.GetLength(), c.mSeconds) << c.mLetters;
    }
    EXPECT_EQ(line.PreviewVoice(1.0f), nullptr) << "no voice";
}

TEST_F(LegacyLanguageTest, PerLineHandlesResolveIntoTheCurrentDatabase) {
    LanguageDatabase* english = Install("english.langdb");
    LanguageDatabase* french = Install("french.langdb");
    AddLine(*english, 3, "Hello");
    AddLine(*french, 3, "Bonjour");
    Handle<LanguageResource> unresolved;
    unresolved = Symbol("4.langres");
    EXPECT_EQ(unresolved.GetObject(), nullptr) << "no current database";

    LanguageDatabase::SetGameLangDB("english.langdb");
    Handle<LanguageResource> held;
    held = Symbol("3.langres");
    ASSERT_NE(held.GetObject(), nullptr);
    EXPECT_EQ(Str(held->mText), "Hello");

    LanguageDatabase::SetGameLangDB("french.langdb");
    // The english database may now be freed with its records: the held handle must not point into it.
    HandleObjectInfoCache::smSingleton->FlushObject(InfoOf("english.langdb"));
    ASSERT_NE(held.GetObject(), nullptr);
    EXPECT_EQ(Str(held->mText), "Bonjour");

    Handle<LanguageResource> absent;
    absent = Symbol("5.langres");
    EXPECT_EQ(absent.GetObject(), nullptr);
    LanguageDatabase::Shutdown();
    EXPECT_TRUE(LanguageDatabase::GetGameLangDB().IsEmpty());
    EXPECT_EQ(held.GetHandleObjectInfo()->mpObject.load(), nullptr) << "unbound when the database shuts down";
}

TEST_F(LegacyLanguageTest, ProxyCachesTheCurrentRecord) {
    LanguageDatabase* db = Install("english.langdb");
    LanguageResource& line = AddLine(*db, 8, "Hello", "JOHN");
    LanguageDatabase::SetGameLangDB("english.langdb");

    LanguageResourceProxy proxy;
    EXPECT_EQ(proxy.mLangID, -1);
    EXPECT_EQ(Str(proxy.ToTextDescription()), "\"\"");
    proxy.mLangID = 8;
    EXPECT_EQ(Str(proxy.GetText(true)), "Hello");
    EXPECT_EQ(Str(proxy.ToTextDescription()), "\"JOHN: Hello\"");

    proxy.SetNoAnim(true);
    EXPECT_FALSE(proxy.GetNoAnim()) << "the getter refreshes from the record";
    EXPECT_EQ(proxy.mElems.mDirtyMask & 1, 1) << "the dirty bit stays";
    proxy.SetDirtyValues(&line);
    EXPECT_FALSE(line.mbNoAnim) << "the refreshed value is written";

    proxy.SetPrefix("  bob ");
    EXPECT_EQ(Str(proxy.GetPrefix(false)), "BOB");
    EXPECT_EQ(Str(proxy.GetPrefix(true)), "JOHN");

    line.SetShared(true);
    proxy.SetText("Changed");
    String prefix, text;
    EXPECT_TRUE(proxy.IsModifiedSharedDBRec(&prefix, &text));
    EXPECT_EQ(Str(text), "Hello");

    proxy.DuplicateSelf();
    EXPECT_EQ(proxy.mLangID, -1);
    EXPECT_EQ(Str(proxy.GetText(false)), "Hello");
    const LanguageResourceProxy copy(proxy);
    EXPECT_EQ(copy.mStateFlags, 0) << "a copy is not detached";
    EXPECT_EQ(Str(copy.mElems.mText), "Hello");

    LanguageResourceProxy unknown;
    unknown.mLangID = 99;
    unknown.SetText("kept");
    unknown.Initialize(Handle<LanguageDatabase>());
    EXPECT_EQ(Str(unknown.GetText(false)), "kept") << "Initialize keeps the cache without a record";
    EXPECT_EQ(Str(unknown.GetText(true)), "") << "a refresh clears it";
}

}  // namespace
