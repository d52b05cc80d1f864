#include <gtest/gtest.h>

#include <map>
#include <string>

#include "stream/DataStream.h"
#include "stream/MetaStream.h"
#include "../resource/TestLocations.h"
#include "LocalizationTestSupport.h"
#include "acting/ActingCommand.h"
#include "localization/LanguageResProxy.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"

namespace {

// Both passes of a database's stored form, as a resource load runs them.
MetaOpResult Serialize(LanguageDB& db, MetaStream& stream) {
    MetaClassDescription* type = MetaClassDescription_Typed<LanguageDB>::GetMetaClassDescription();
    const MetaOpResult first =
        PerformMetaOperation(&db, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    if (first != eMetaOpResultSuccess) return first;
    return PerformMetaOperation(&db, type, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &stream);
}

uint32_t Id(uint32_t db, uint32_t res) { return LanguageRes::ConstructID(1, db, res); }

TEST(LineIds, ComposeAndSplit) {
    EXPECT_EQ(LanguageRes::ConstructID(1, 2, 3), 0x00202003u);
    uint32_t p = 0, d = 0, r = 0;
    LanguageRes::ParseID(0xFFFFFFFFu, p, d, r);
    EXPECT_EQ(p, 2047u);
    EXPECT_EQ(d, 511u);
    EXPECT_EQ(r, 4095u);
    LanguageRes::ParseID(0x00202003u, p, d, r);
    EXPECT_EQ(p, 1u);
    EXPECT_EQ(d, 2u);
    EXPECT_EQ(r, 3u);
}

TEST(LineIds, DecimalTextsInRange) {
    const struct {
        const char* mpText;
        uint32_t mID;
    } cases[] = {{"1234", 1234},          {" \t1234.wav", 1234}, {"+7", 7},           {"4294967295", 0xFFFFFFFFu},
                 {"4294967296", 0},       {"4294967297", 0},     {"00000000000012", 12}, {"-1", 0},
                 {"x12", 0},              {"", 0},               {"99999999999999999999999", 0}};
    for (const auto& c : cases) EXPECT_EQ(LanguageRes::ParseDecimalID(c.mpText), c.mID) << c.mpText;
    EXPECT_EQ(LanguageRes::ParseDecimalID(nullptr), 0u);
}

TEST(LanguageNames, FileNamesForALanguage) {
    EXPECT_EQ(std::string(LanguageDB::CreateFilenameForLanguage("Ep1_Intro.dlog", "French").c_str()),
              "ep1_intro_french.landb");
    EXPECT_EQ(std::string(LanguageDB::CreateFilenameForLanguage("Bridge", "English").c_str()), "bridge_english.landb");
    EXPECT_TRUE(LanguageDB::IsLanguageName(Symbol("GERMAN")));
    EXPECT_FALSE(LanguageDB::IsLanguageName(Symbol("klingon")));
}

// Three enabled databases: C (id 4, listed first) holds a copy of A's line, a line of B's extra range and a
// line no id names; A (id 2) is named by its lines' ids; B (id 3) also holds the range of database 9.
class GlobalSearchTest : public LocalizationTest {
protected:
    void SetUp() override {
        LocalizationTest::SetUp();
        mC = &AddDB(4);
        mA = &AddDB(2);
        mB = &AddDB(3);
        mB->mExpandedIDRanges.Push_Back(ProjectDatabaseIDPair{1, 9});
        AddRecord(*mA, Id(2, 1), "a1");
        AddRecord(*mC, Id(2, 1), "c-copy");
        AddRecord(*mB, Id(9, 7), "b-range");
        AddRecord(*mC, Id(9, 7), "c-range");
        AddRecord(*mC, Id(8, 5), "c-scan");
        AddRecord(*mC, Id(2, 9), "c-named-lacks");
    }
    LanguageDB* mA = nullptr;
    LanguageDB* mB = nullptr;
    LanguageDB* mC = nullptr;
};

TEST_F(GlobalSearchTest, NamedDatabaseThenExpandedRangeThenFullScan) {
    struct Case {
        const char* mWhat;
        uint32_t mId;
        const char* mFound;  // record name, or null for no record
    };
    const Case cases[] = {
        {"the database the id names", Id(2, 1), "a1"},
        {"a database whose extra range holds it", Id(9, 7), "b-range"},
        {"the full scan", Id(8, 5), "c-scan"},
        {"the named database lacks it", Id(2, 9), "c-named-lacks"},
        {"nobody holds it", Id(7, 7), nullptr},
    };
    for (const Case& c : cases) {
        Ptr<LanguageDB> db;
        const LanguageRes* record = LanguageDB::FindResourceGlobal(c.mId, &db, false);
        if (c.mFound == nullptr) {
            EXPECT_EQ(record, nullptr) << c.mWhat;
            EXPECT_FALSE(db) << c.mWhat;
            continue;
        }
        ASSERT_NE(record, nullptr) << c.mWhat;
        EXPECT_EQ(record->mResName, Symbol(c.mFound)) << c.mWhat;
        EXPECT_EQ(db->FindResource(c.mId), record) << c.mWhat;
    }
}

TEST_F(GlobalSearchTest, DisabledHoldersAreNeverAnswered) {
    LanguageDB& disabled = AddDB(6);
    disabled.mFlags.mFlags = LanguageDB::eDisabled;
    AddRecord(disabled, Id(6, 1), "hidden");
    EXPECT_EQ(LanguageDB::FindResourceGlobal(Id(6, 1), nullptr, false), nullptr);
    EXPECT_EQ(LanguageDB::FindResourceGlobalByName(Symbol("hidden"), nullptr, false), nullptr);
    EXPECT_EQ(LanguageDB::FindResourceGlobalByResNameOrID(String(std::to_string(Id(6, 1)).c_str()), nullptr, false),
              nullptr);
    // The database searches see it when asked to.
    EXPECT_EQ(LanguageDB::FindDB(6, true), nullptr);
    EXPECT_EQ(LanguageDB::FindDB(6, false), &disabled);
    DCArray<Ptr<LanguageDB>> holders;
    LanguageDB::FindLoadedDBsContainingID(Id(6, 1), holders, false);
    EXPECT_EQ(holders.GetSize(), 1);
}

TEST_F(GlobalSearchTest, OnlyASearchWithOutDBMovesTheDatabaseToTheFront) {
    const auto before = ListOrder();
    ASSERT_NE(LanguageDB::FindResourceGlobal(Id(9, 7), nullptr, false), nullptr);
    EXPECT_EQ(ListOrder(), before);
    Ptr<LanguageDB> db;
    ASSERT_NE(LanguageDB::FindResourceGlobal(Id(9, 7), &db, false), nullptr);
    EXPECT_EQ(ListOrder(), (std::vector<const LanguageDB*>{mB, mC, mA}));
    EXPECT_EQ(LanguageDB::msLanguageDBList.mpTail, mA);
    EXPECT_EQ(LanguageDB::msLanguageDBList.mCount, 3);
}

TEST_F(LocalizationTest, AliasesAreFollowedOneStepUnlessTheChainSwitchIsOn) {
    LanguageDB& db = AddDB(2);
    AddRecord(db, Id(2, 1), "first", Id(2, 2));
    AddRecord(db, Id(2, 2), "middle", Id(2, 3));
    AddRecord(db, Id(2, 3), "last");
    AddRecord(db, Id(2, 4), "dangling", Id(5, 5));
    AddRecord(db, Id(2, 5), "loop-a", Id(2, 6));
    AddRecord(db, Id(2, 6), "loop-b", Id(2, 5));

    Ptr<LanguageDB> out;
    const LanguageRes* found = LanguageDB::FindResourceGlobal(Id(2, 1), &out, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mResName, Symbol("middle"));
    EXPECT_EQ(out.get(), &db);
    EXPECT_EQ(LanguageDB::FindResourceGlobal(Id(2, 1), nullptr, false)->mResName, Symbol("first"));

    out = &db;
    EXPECT_EQ(LanguageDB::FindResourceGlobal(Id(2, 4), &out, true), nullptr);
    EXPECT_FALSE(out) << "the alias is held nowhere: null is written";

    static bool sEndless = true;
    LocalizationHooks::Get().mpAllowEndlessAliasChain = [] { return sEndless; };
    EXPECT_EQ(LanguageDB::FindResourceGlobal(Id(2, 1), nullptr, true)->mResName, Symbol("last"));
    out = &db;
    EXPECT_EQ(LanguageDB::FindResourceGlobal(Id(2, 5), &out, true), nullptr) << "a cycle gives null";
    EXPECT_FALSE(out);
}

TEST_F(LocalizationTest, ResNameOrIDTakesANumberFirstThenAVoiceOrAnimationName) {
    LanguageDB& byVoice = AddDB(3);
    LanguageRes& voiced = AddRecord(byVoice, Id(3, 1), "voiced");
    voiced.mhVoiceData = Symbol("1234.wav");
    LanguageRes& animated = AddRecord(byVoice, Id(3, 2), "animated");
    animated.mhAnimation = Symbol("wave.anm");

    EXPECT_EQ(LanguageDB::FindResourceGlobalByResNameOrID("1234.wav", nullptr, false), &voiced);
    EXPECT_EQ(LanguageDB::FindResourceGlobalByResNameOrID("wave.anm", nullptr, false), &animated);
    EXPECT_EQ(LanguageDB::FindResourceGlobalByResNameOrID("", nullptr, false), nullptr);
    EXPECT_EQ(LanguageDB::FindResourceGlobalByResNameOrID("99999999999999999999.wav", nullptr, false), nullptr);

    LanguageDB& byNumber = AddDB(4);
    LanguageRes& numbered = AddRecord(byNumber, 1234, "numbered");
    Ptr<LanguageDB> out;
    EXPECT_EQ(LanguageDB::FindResourceGlobalByResNameOrID("1234.wav", &out, false), &voiced)
        << "the database listed first wins";
    EXPECT_EQ(byVoice.FindResourceByResNameOrID("1234.wav"), &voiced);
    EXPECT_EQ(byNumber.FindResourceByResNameOrID(" 1234.wav"), &numbered);
}

TEST_F(LocalizationTest, NameSearchGathersTheCurrentLanguagesDatabasesOnce) {
    struct CountingLocation : MemoryLocation {
        using MemoryLocation::MemoryLocation;
        using MemoryLocation::GetResources;
        bool GetResources(Set<Symbol>& names, const StringMask* mask) override {
            ++mListings;
            return MemoryLocation::GetResources(names, mask);
        }
        int mListings = 0;
    };
    Ptr<ResourceConcreteLocation> folder(new CountingLocation("lang", {"intro_english.landb", "intro_french.landb"}));
    auto* counting = static_cast<CountingLocation*>(folder.get());
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("lang"), 0, Ptr<ResourceLogicalLocation>(folder.get()));

    mPrefs->SetKeyValue(kPropKeyGameLanguage, String("*"));
    EXPECT_EQ(LanguageDB::FindResourceGlobalByName(Symbol("missing"), nullptr, false), nullptr);
    EXPECT_EQ(counting->mListings, 0) << "a mask character in the language searches no per-language database";

    LanguageDB::InvalidateLanguageDatabaseNames();
    mPrefs->SetKeyValue(kPropKeyGameLanguage, String("english"));
    EXPECT_EQ(LanguageDB::FindResourceGlobalByName(Symbol("missing"), nullptr, false), nullptr);
    const int listings = counting->mListings;
    EXPECT_GT(listings, 0);
    EXPECT_EQ(LanguageDB::FindResourceGlobalByName(Symbol("missing"), nullptr, false), nullptr);
    EXPECT_EQ(counting->mListings, listings) << "the names are gathered once until a restore";
    // Names gathered for another language are not the current language's: a change gathers them again,
    // and so does an engine shutdown (the next run in the process may see other locations).
    mPrefs->SetKeyValue(kPropKeyGameLanguage, String("french"));
    EXPECT_EQ(LanguageDB::FindResourceGlobalByName(Symbol("missing"), nullptr, false), nullptr);
    EXPECT_EQ(counting->mListings, listings + 1);
    LanguageDB::InvalidateLanguageDatabaseNames();
    EXPECT_EQ(LanguageDB::FindResourceGlobalByName(Symbol("missing"), nullptr, false), nullptr);
    EXPECT_EQ(counting->mListings, listings + 2);
    ResourceFinder::GetMasterLocator()->ClearSets();
}

TEST_F(LocalizationTest, AnIdLookupReadsTheCurrentLanguagesDatabasesWhenNoneReadHoldsIt) {
    // The stored databases of two languages, with the same line ids (as a game's per-language files have).
    struct StoredLocation : MemoryLocation {
        using MemoryLocation::MemoryLocation;
        Ptr<DataStream> Open(const Symbol& name, ResourceAccessType, ResourceOpenType) override {
            auto at = mFiles.find(name);
            return at == mFiles.end() ? Ptr<DataStream>() : at->second;
        }
        std::map<Symbol, Ptr<DataStream>> mFiles;
    };
    auto* stored = new StoredLocation("lang", {"intro_english.landb", "intro_german.landb"});
    Ptr<ResourceConcreteLocation> folder(stored);
    for (const char* language : {"english", "german"}) {
        LanguageDB source;
        source.miUniqueID = 7;
        source.mProjectID = 1;
        AddRecord(source, Id(7, 1), language);
        MetaStream out;
        ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        ASSERT_EQ(Serialize(source, out), eMetaOpResultSuccess);
        stored->mFiles[Symbol((std::string("intro_") + language + ".landb").c_str())] = out.CloseAndDetachStream();
    }
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("lang"), 0, Ptr<ResourceLogicalLocation>(folder.get()));
    mPrefs->SetKeyValue(kPropKeyGameLanguage, String("german"));

    EXPECT_EQ(LanguageDB::FindResourceGlobal(Id(7, 1), nullptr, false), nullptr) << "only what was read";
    Ptr<LanguageDB> holder;
    const LanguageRes* line = LanguageDB::FindResourceGlobalLoadingLanguage(Id(7, 1), &holder, false);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mResName, Symbol("german")) << "the current language's database, not another's";
    ASSERT_TRUE(holder);
    EXPECT_EQ(LanguageDB::msLanguageDBList.mCount, 1);
    EXPECT_EQ(LanguageDB::FindResourceGlobal(Id(7, 1), nullptr, false), line) << "it stays read";
    EXPECT_EQ(LanguageDB::FindResourceGlobalLoadingLanguage(Id(7, 2), nullptr, false), nullptr);
    EXPECT_EQ(LanguageDB::FindResourceGlobalLoadingLanguage(0, nullptr, false), nullptr);
    EXPECT_EQ(LanguageDB::msLanguageDBList.mCount, 1) << "a missing id reads nothing more";
    holder = nullptr;
    Handle<LanguageDB> read;
    read = ResourceAddress(Symbol("intro_german.landb"));
    HandleObjectInfo::smCurrentLockFrame.fetch_add(1);
    ASSERT_NE(read.GetHandleObjectInfo(), nullptr);
    EXPECT_TRUE(read.GetHandleObjectInfo()->Unload());
    EXPECT_EQ(LanguageDB::msLanguageDBList.mCount, 0) << "an unloaded database leaves the list";
    stored->mFiles.clear();
    ResourceFinder::GetMasterLocator()->ClearSets();
}

TEST_F(LocalizationTest, GameLanguageNeedsAPatchSetOfThatName) {
    EXPECT_TRUE(LanguageDB::GetGameLanguage().empty());
    ResourcePatchSet* german = new ResourcePatchSet(Symbol("german"), 1);
    (void)german;
    LanguageDB::SetGameLanguage("German");
    EXPECT_EQ(std::string(LanguageDB::GetGameLanguage().c_str()), "german");
    LanguageDB::SetGameLanguage("French");
    EXPECT_EQ(std::string(LanguageDB::GetGameLanguage().c_str()), "english");
}

TEST_F(LocalizationTest, IdRangesAndImportedIds) {
    LanguageDB& db = AddDB(2);
    EXPECT_TRUE(db.IsIDWithinLanguageIDRanges(0));
    EXPECT_FALSE(db.IsIDWithinLanguageIDRanges(Id(2, 1)));
    db.mExpandedIDRanges.Push_Back(ProjectDatabaseIDPair{1, 9});
    EXPECT_TRUE(db.IsIDWithinLanguageIDRanges(Id(9, 1)));
    EXPECT_TRUE(db.IsIDWithinLanguageIDRanges(Id(9, 4095)));
    EXPECT_FALSE(db.IsIDWithinLanguageIDRanges(Id(9, 0)));
    DCArray<TRange<unsigned int>> ranges;
    db.GetLanguageIDRanges(ranges, true);
    ASSERT_EQ(ranges.GetSize(), 2);
    EXPECT_EQ(ranges[1].min, Id(9, 1));
    EXPECT_EQ(ranges[1].max, Id(9, 4095));
    AddRecord(db, Id(2, 1));
    AddRecord(db, Id(9, 3));
    Set<unsigned int> own, all;
    db.GetImportedLanguageIDs(own, false);
    db.GetImportedLanguageIDs(all, true);
    EXPECT_EQ(own.size(), 1u);
    EXPECT_EQ(all.size(), 2u);
}

TEST_F(LocalizationTest, MarkedDestroyedAndReadDatabasesKeepTheListConsistent) {
    LanguageDB& first = AddDB(2);
    LanguageDB& middle = AddDB(3);
    AddDB(4);
    middle.MarkAsUnused();
    middle.MarkAsUnused();
    EXPECT_EQ(LanguageDB::msLanguageDBList.mCount, 2) << "only a real unlink counts down";
    EXPECT_TRUE(middle.mbInGlobalList);
    middle.AddToGlobalList();
    EXPECT_EQ(LanguageDB::msLanguageDBList.mCount, 2) << "a marked database stays out";
    first.MarkAsUnused();
    EXPECT_EQ(LanguageDB::msLanguageDBList.mCount, 1);
    // Destroying the marked ones must not touch the list.
    mDatabases.erase(mDatabases.begin(), mDatabases.begin() + 2);
    EXPECT_EQ(LanguageDB::msLanguageDBList.mCount, 1);
    EXPECT_EQ(ListOrder().size(), 1u);

    // A database that is read joins the list and computes its localizations.
    LanguageDB source;
    source.miUniqueID = 7;
    AddRecord(source, Id(7, 1), "read");
    mDatabases.push_back(std::make_unique<LanguageDB>(source));
    EXPECT_FALSE(mDatabases.back()->mbInGlobalList) << "a copy starts outside the list";
    mDatabases.pop_back();
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(Serialize(source, out), eMetaOpResultSuccess);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    MetaStream in;
    ASSERT_TRUE(file && in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    mDatabases.push_back(std::make_unique<LanguageDB>());
    LanguageDB& read = *mDatabases.back();
    ASSERT_EQ(Serialize(read, in), eMetaOpResultSuccess);
    EXPECT_TRUE(read.mbInGlobalList);
    EXPECT_TRUE(read.mbActiveLocalizationsValid);
    EXPECT_EQ(LanguageDB::FindResourceGlobal(Id(7, 1), nullptr, false)->mResName, Symbol("read"));
    EXPECT_EQ(LanguageDB::msLanguageDBList.mCount, 2);
}

TEST_F(LocalizationTest, LineRecordsChooseTheirVariantByScore) {
    LanguageRes record;
    LanguageResLocal english;
    english.mText = "english plain";
    english.mLocalInfo.SetLanguage(LocalizeInfo::eLanguage_English);
    LanguageResLocal tie = english;
    tie.mText = "english again";
    LanguageResLocal german;
    german.mText = "deutsch";
    german.mLocalInfo.SetLanguage(LocalizeInfo::eLanguage_German);
    record.mLocalData.Push_Back(german);
    record.mLocalData.Push_Back(english);
    record.mLocalData.Push_Back(tie);
    LocalizeInfo wanted;
    wanted.SetLanguage(LocalizeInfo::eLanguage_English);
    EXPECT_EQ(std::string(record.GetText(wanted, false).c_str()), "english plain") << "ties keep the earlier";
    wanted.SetLocalization(0, true);
    EXPECT_TRUE(record.GetText(wanted, true).empty()) << "no variant has exactly that word";
    EXPECT_EQ(record.FindLocalized(wanted, true)->mLocalInfo.Word(), wanted.Word());
    EXPECT_EQ(record.mLocalData.GetSize(), 4);

    record.mFlags.mFlags = LanguageRes::eResolved;
    record.mResolvedLocalData = german;
    EXPECT_EQ(std::string(record.GetText(wanted, false).c_str()), "deutsch");
    EXPECT_TRUE(record.GetText(wanted, true).empty());
    EXPECT_EQ(record.FindLocalized(LocalizeInfo(), true), nullptr) << "a resolved record never grows";
}

TEST_F(LocalizationTest, LineLengths) {
    LanguageRes record;
    record.mID = Id(2, 1);
    EXPECT_FLOAT_EQ(record.GetLength(LocalizeInfo()), 1.0f) << "no variants: the minimum";
    LanguageResLocal variant;
    variant.mText = String(40, 'x');
    record.mLocalData.Push_Back(variant);
    EXPECT_FLOAT_EQ(record.GetLength(LocalizeInfo()), 3.0f);
    record.mLocalData[0].mText = String(10, 'x');
    EXPECT_FLOAT_EQ(record.GetLength(LocalizeInfo()), 1.0f);

    static int sParses = 0;
    sParses = 0;
    LocalizationHooks::Get().mpParseSilentCommand = [](const String& command, const String&, float& length) {
        ++sParses;
        if (std::string(command.c_str()).rfind("silent", 0) != 0) return false;
        length = 2.5f;
        return true;
    };
    record.mLocalData[0].mText = "{look left} {silent linelength=2.5} Hmm.";
    EXPECT_FLOAT_EQ(record.GetLength(LocalizeInfo()), record.GetTextLength(LocalizeInfo()));
    EXPECT_EQ(sParses, 0) << "a line that is not silent never parses its text";
    record.mFlags.mFlags = LanguageRes::eIsSilent;
    EXPECT_FLOAT_EQ(record.GetLength(LocalizeInfo()), 2.5f);
    EXPECT_EQ(sParses, 2);
    EXPECT_FLOAT_EQ(record.GetLength(LocalizeInfo()), 2.5f);
    EXPECT_EQ(sParses, 2) << "parsed once";

    // The acting commands' own parse: the first valid silent command gives the length.
    const auto previous = LocalizationHooks::Get().mpParseSilentCommand;
    LocalizationHooks::Get().mpParseSilentCommand = &ActingCommand::ParseSilentCommand;
    LanguageRes silent;
    silent.mID = Id(2, 2);
    silent.mFlags.mFlags = LanguageRes::eIsSilent;
    LanguageResLocal text;
    text.mText = "{look at cam} {silent} {s 3.5} Hmm.";
    silent.mLocalData.Push_Back(text);
    EXPECT_FLOAT_EQ(silent.GetLength(LocalizeInfo()), silent.GetTextLength(LocalizeInfo()))
        << "a bare silent command has no length: the text's length";
    LanguageRes timed;
    timed.mID = Id(2, 3);
    timed.mFlags.mFlags = LanguageRes::eIsSilent;
    text.mText = "{look at cam} {s 3.5} Hmm.";
    timed.mLocalData.Push_Back(text);
    EXPECT_FLOAT_EQ(timed.GetLength(LocalizeInfo()), 3.5f);
    LocalizationHooks::Get().mpParseSilentCommand = previous;
}

// A silent line's acting commands come from the game's files. A command longer than the parse reads is
// refused before a word of it is classified (it would parse as "s 3.5" otherwise), one of exactly that
// length still gives its length, and a line of many long commands parses only the first few: the
// classifier's call count stays within that many commands' worth (each at most 256 words, a word tried
// against every pending phrase: 256 x 257 / 2 calls).
TEST_F(LocalizationTest, SilentLineCommandsAreBoundedInLengthAndCount) {
    const auto previous = LocalizationHooks::Get().mpParseSilentCommand;
    LocalizationHooks::Get().mpParseSilentCommand = &ActingCommand::ParseSilentCommand;
    auto padded = [](size_t bytes) {  // "s 3.5" followed by " x" words up to `bytes`
        std::string command = "s 3.5";
        while (command.size() + 2 <= bytes) command += " x";
        if (command.size() < bytes) command += "y";
        return command;
    };
    const uint64_t kCallsPerCommand = 256u * 257u / 2u;
    std::string words = "w";  // 250 words that move nothing: all pending
    for (int w = 1; w < 250; ++w) words += " w";
    std::string many;
    for (int i = 0; i < 40; ++i) many += "{" + words + "}";
    const struct {
        const char* mpWhat;
        std::string mText;
        bool mbTimed;  // the line's length is 3.5 (else its text's length)
        uint64_t mMaxCalls;
    } cases[] = {
        {"a command of the longest length", "{" + padded(ActingCommand::kMaxCommandLength) + "} Hmm.", true,
         kCallsPerCommand},
        {"one byte longer", "{" + padded(ActingCommand::kMaxCommandLength + 1) + "} Hmm.", false, 0},
        {"a command of 40000 bytes", "{" + padded(40000) + "} Hmm.", false, 0},
        {"40 commands of 250 words", many + " Hmm.", false,
         uint64_t(LocalizationHooks::kMaxSilentCommandsPerLine) * kCallsPerCommand},
    };
    uint32_t next = 20;
    for (const auto& c : cases) {
        LanguageRes line;
        line.mID = Id(2, next++);
        line.mFlags.mFlags = LanguageRes::eIsSilent;
        LanguageResLocal text;
        text.mText = String(c.mText.c_str());
        line.mLocalData.Push_Back(text);
        const uint64_t before = ActingCommand::ClassifierCalls();
        const float length = line.GetLength(LocalizeInfo());
        const uint64_t calls = ActingCommand::ClassifierCalls() - before;
        EXPECT_FLOAT_EQ(length, c.mbTimed ? 3.5f : line.GetTextLength(LocalizeInfo())) << c.mpWhat;
        EXPECT_LE(calls, c.mMaxCalls) << c.mpWhat;
    }
    LocalizationHooks::Get().mpParseSilentCommand = previous;
}

TEST_F(LocalizationTest, DefaultAnimationAndVoiceNames) {
    LanguageRes record;
    record.mID = Id(2, 1);
    record.mIDAlias = 77;
    EXPECT_EQ(record.RetrieveAnimation(false).GetObjectName(), Symbol("77.anm"));
    EXPECT_EQ(record.RetrieveVoiceData(false).GetObjectName(), Symbol("77.wav"));
    EXPECT_TRUE(record.RetrieveVoiceData(true).IsEmpty()) << "the derived voice does not exist";
    record.mFlags.mFlags = LanguageRes::eNoAnim;
    EXPECT_TRUE(record.RetrieveAnimation(false).IsEmpty());
    record.mhVoiceData = Symbol("named.wav");
    EXPECT_EQ(record.RetrieveVoiceData(true).GetObjectName(), Symbol("named.wav"));
}

TEST_F(LocalizationTest, OnlyTheRecordAHandleFoundIsBound) {
    LanguageDB& db = AddDB(2);
    LanguageRes& line = AddRecord(db, Id(2, 1), "line_a");
    Handle<LanguageRes> handle;
    handle = Symbol("line_a");
    ASSERT_EQ(handle.GetObject(), &line);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    EXPECT_EQ(line.GetBinding(), info);
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eNotUnloadable));
    {
        LanguageRes copy(line);
        EXPECT_EQ(copy.GetBinding(), nullptr);
    }
    EXPECT_EQ(info->mpObject.load(), &line) << "a copy going away releases nothing";
    line.Clear();
    EXPECT_EQ(line.GetBinding(), nullptr);
    EXPECT_EQ(info->mpObject.load(), nullptr);
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eNotUnloadable));
    EXPECT_EQ(handle.GetObject(), &line) << "the next dereference finds the record again";
    Handle<LanguageRes> missing;
    missing = Symbol("no_such_line");
    EXPECT_EQ(missing.GetObject(), nullptr);
}

TEST_F(LocalizationTest, LineReferencesAnswerForTheHoldingDatabase) {
    LanguageDB& db = AddDB(2);
    LanguageRes& line = AddRecord(db, Id(2, 1), "line", Id(2, 2));
    LanguageResLocal own;
    own.mText = "own text";
    own.mPrefix = "ALICE";
    line.mLocalData.Push_Back(own);
    LanguageRes& aliased = AddRecord(db, Id(2, 2), "aliased");
    LanguageResLocal theirs;
    theirs.mText = "aliased text";
    aliased.mLocalData.Push_Back(theirs);

    const LanguageResProxy none;
    EXPECT_FALSE(none.HasValidLanguageRes(true));
    EXPECT_EQ(none.GetFlags(true, false).mFlags, 0);

    const LanguageResProxy proxy(Id(2, 1));
    EXPECT_EQ(std::string(proxy.GetText(true, false).c_str()), "aliased text");
    EXPECT_EQ(std::string(proxy.GetText(false, false).c_str()), "own text");
    unsigned int alias = 0;
    EXPECT_TRUE(proxy.IsAliased(alias, nullptr));
    EXPECT_EQ(alias, Id(2, 2));
    const String* prefix = nullptr;
    const String* text = nullptr;
    ASSERT_TRUE(proxy.GetPrefixAndText(&prefix, &text, false, false));
    EXPECT_EQ(std::string(prefix->c_str()), "ALICE");
    String shown;
    LanguageResProxy copy = proxy;
    PerformMetaOperation(&copy, MetaClassDescription_Typed<LanguageResProxy>::GetMetaClassDescription(), nullptr,
                         eMetaOpToString, nullptr, &shown);
    EXPECT_EQ(std::string(shown.c_str()), "aliased text");

    db.mFlags.mFlags = LanguageDB::eDisabled;
    EXPECT_TRUE(proxy.GetText(false, false).empty());
    EXPECT_FALSE(proxy.HasValidLanguageRes(false));
}

}  // namespace

namespace {

TEST_F(LocalizationTest, DatabasesSharingAnIdAreTakenInListOrder) {
    const uint32_t line = LanguageRes::ConstructID(1, 5, 1);
    LanguageDB& first = AddDB(5);
    LanguageDB& second = AddDB(5);
    first.mFlags.mFlags = LanguageDB::eDisabled;
    AddRecord(first, line, "first");
    AddRecord(second, line, "second");
    EXPECT_EQ(LanguageDB::FindResourceGlobal(line, nullptr, false), &second.mLanguageResources[line]);
    second.MarkAsUnused();
    EXPECT_EQ(LanguageDB::FindResourceGlobal(line, nullptr, false), nullptr);
    first.mFlags.mFlags = 0;
    EXPECT_EQ(LanguageDB::FindResourceGlobal(line, nullptr, false), &first.mLanguageResources[line]);
    LanguageDB& third = AddDB(5);
    AddRecord(third, line, "third");
    Ptr<LanguageDB> out;
    LanguageDB::FindResourceGlobal(LanguageRes::ConstructID(1, 5, 1), &out, false);
    EXPECT_EQ(out.get(), &first);
    first.MarkAsUnused();
    EXPECT_EQ(LanguageDB::FindResourceGlobal(line, nullptr, false), &third.mLanguageResources[line]);
}

}  // namespace

namespace {

// The records' map and the member that holds it share one description and one stored name (docs/localization.md).
TEST(LanguageDBStoredForm, MemberAndContainerNames) {
    MetaClassDescription* map = MetaClassDescription_Typed<Map<unsigned int, LanguageRes>>::GetMetaClassDescription();
    MetaClassDescription* db = MetaClassDescription_Typed<LanguageDB>::GetMetaClassDescription();
    EXPECT_STREQ(map->mpTypeName, "Map<unsigned long,LanguageRes,std::less<unsigned long>>");
    // The type hash stored databases carry for it.
    EXPECT_EQ(map->mHash, 0x78C24585666591D2ull);
    EXPECT_EQ(db->GetMemberDescription("mLanguageResources")->mpMemberType, map);
}

}  // namespace
