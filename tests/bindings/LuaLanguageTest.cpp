// The language and localization functions through real Lua: the legacy database choice and its lines (by
// id and by file), the current generation's language and lines by id text, the localization switches, and
// phoneme animations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "acting/PhonemeTable.h"
#include "animation/Animation.h"
#include "containers/Set.h"
#include "core/GameEngineCommand.h"
#include "script/ScriptManagerRuntime.h"
#include "sound/SoundData.h"

namespace {

const Symbol kGameLanguageDatabaseKey("Game Language Database");
const Symbol kGameLanguageKey("Game Language");

class LuaLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mPrefs = mWorld.Preferences();
        mEnglish = mWorld.MakeLegacyDatabase("english.langdb", false);
        BindingWorld::LegacyLine(*mEnglish, 7, "[looks] Hello {smile}", "GUARD");
        LanguageResource& voiced = BindingWorld::LegacyLine(*mEnglish, 9, "[a]Bye", "BOB");
        voiced.mhAnimation = BindingWorld::MakeResource<Animation>("bye.anm");
        voiced.mhVoiceData = BindingWorld::MakeResource<SoundData>("bye.wav");
        voiced.SetFlags(Flags(LanguageResource::eLipsyncIgnoreText));
        LanguageDB& db = mWorld.MakeLanguageDB(1);
        BindingWorld::CurrentLine(db, 1234, "[a]Hello{b}", "BOB");
        // The id a wider parse of "4294967297" would wrap to.
        BindingWorld::CurrentLine(db, 1, "wrapped", "WRAP");
    }
    void TearDown() override { mWorld.Stop(); }
    std::string Pref(const Symbol& key) {
        String value;
        return mPrefs->GetKeyValue(key, value) ? value.c_str() : "(absent)";
    }

    BindingWorld mWorld;
    PropertySet* mPrefs = nullptr;
    LanguageDatabase* mEnglish = nullptr;
};

TEST_F(LuaLanguageTest, ChoosingTheLegacyDatabaseStoresItsNameAndItsLanguage) {
    EXPECT_EQ(mWorld.Eval("return LanguageGetCurLanguage(), LanguageGetDatabase()"), ", nil");
    EXPECT_EQ(mWorld.Eval("LanguageSetDatabase('nothing')"), "");
    EXPECT_EQ(Pref(kGameLanguageDatabaseKey), "(absent)") << "a database that does not load changes nothing";
    EXPECT_EQ(mWorld.Eval("LanguageSetDatabase('english')"), "");
    EXPECT_EQ(Pref(kGameLanguageDatabaseKey), "english.langdb");
    EXPECT_EQ(Pref(kGameLanguageKey), "english");
    EXPECT_EQ(LanguageDatabase::GetGameLangDB().GetObject(), mEnglish);
    EXPECT_EQ(mWorld.Eval("return LanguageGetCurLanguage(), LanguageGetDatabase()"), "english, table");
    EXPECT_EQ(mWorld.Eval("return LanguageGetTextFromID(LanguageGetDatabase(), 7)"), "Hello");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaLanguageTest, TheEnginesCommandCallsTheBindingWithTheNameAsAString) {
    ScriptManagerRuntime::Install();
    ASSERT_EQ(
        mWorld.Eval("realSet = LanguageSetDatabase\n"
                    "function LanguageSetDatabase(name) seen = type(name) .. ' ' .. name realSet(name) end"),
        "");
    Cmd_SetLanguageDatabase command;
    DCArray<String> arguments;
    arguments.Push_Back(String("english.langdb"));
    EXPECT_TRUE(command.Execute(arguments));
    mWorld.StepFrame(0.0f);
    ScriptManagerRuntime::Uninstall();
    EXPECT_EQ(mWorld.Eval("return seen"), "string english.langdb");
    EXPECT_EQ(Pref(kGameLanguageDatabaseKey), "english.langdb");
}

TEST_F(LuaLanguageTest, TheCurrentLanguageNeedsAPatchSetOfItsName) {
    EXPECT_EQ(mWorld.Eval("LangSetCurLanguage('French') return LangGetCurLanguage()"), "english");
    new ResourcePatchSet(Symbol("french"), 1);
    EXPECT_EQ(mWorld.Eval("LangSetCurLanguage('French') return LangGetCurLanguage()"), "french");
    EXPECT_EQ(Pref(kGameLanguageKey), "french");
    mPrefs->SetKeyValue(kGameLanguageKey, String("German"));
    EXPECT_EQ(mWorld.Eval("return LangGetCurLanguage()"), "german") << "read in lower case";
}

TEST_F(LuaLanguageTest, CurrentLinesAreFoundByDecimalIdText) {
    const char* const cases[][2] = {
        {"LangGetTextFromID('1234')", "Hello"},
        {"LangGetTextFromID(1234)", "Hello"},
        {"LangGetTextFromID(' 1234.wav')", "Hello"},
        {"LangGetTextFromID('4294967297')", ""},
        {"LangGetTextFromID('99999999999999999999')", ""},
        {"LangGetTextFromID('x1234')", ""},
        {"LangGetTextFromID('-1')", ""},
        {"LangGetTextFromID('1')", "wrapped"},
        {"LangGetTextFromID('1234', false)", "[a]Hello{b}"},
        {"LangGetTextFromID('1234', nil)", "[a]Hello{b}"},
        {"LangGetTextFromID('1234', true)", "Hello"},
        {"LangGetPrefixFromID('1234')", "BOB"},
        {"LangGetPrefixFromID('4294967297')", ""},
        {"LangGetPrefixFromID({})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mWorld.Eval(std::string("return ") + c[0]), c[1]) << c[0];
    mPrefs->SetKeyValue(Symbol("Strip director's comments"), false);
    EXPECT_EQ(mWorld.Eval("return LangGetTextFromID('1234')"), "[a]Hello{b}") << "the preference decides";
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaLanguageTest, LegacyLinesByIdAndByFile) {
    const char* const cases[][2] = {
        {"LanguageGetTextFromID('english', 7)", "Hello"},
        {"LanguageGetTextFromID('english', 7.9)", "Hello"},
        {"LanguageGetTextFromID('english', 7, false)", "[looks] Hello {smile}"},
        {"LanguageGetTextFromID('english', 8)", ""},
        {"LanguageGetTextFromFile('english', '7')", "[looks] Hello {smile}"},
        {"LanguageGetTextFromFile('english', 'bye.wav')", "[a]Bye"},
        {"LanguageGetPrefixFromFile('english', 'bye.anm')", "BOB"},
        {"LanguageGetPrefixFromFile('english', 'hello.anm')", ""},
        {"LanguageGetIDFromFile('english', 9)", "9"},
        {"LanguageGetIDFromFile('english', '0')", "0"},
        {"LanguageGetIDFromFile('english', '4294967303')", "0"},
        {"LanguageGetIDFromFile('english', 'BYE.WAV')", "9"},
        {"LanguageGetRecordLipSyncIgnoreText('english', 9)", "true"},
        {"LanguageGetRecordLipSyncIgnoreText('english', 7)", "false"},
        {"LanguageGetResource('english', 7)", "table"},
        {"LanguageGetResource('english', 8)", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(mWorld.Eval(std::string("return ") + c[0]), c[1]) << c[0];
    mPrefs->SetKeyValue(Symbol("Strip director's comments"), false);
    EXPECT_EQ(mWorld.Eval("return LanguageGetTextFromID('english', 7)"), "[looks] Hello {smile}");
    EXPECT_EQ(mWorld.Eval("return LanguageGetTextFromID('english', 7, true)"), "Hello");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaLanguageTest, AnimationFilesAttachAndAddingChangesNothing) {
    EXPECT_EQ(mWorld.Eval("LanguageSetAnimationFile('english', 7, 'wave.anm')"), "");
    EXPECT_EQ(mEnglish->mLanguageResources[7].mhAnimation.GetObjectName(), Symbol("wave.anm"));
    EXPECT_EQ(mWorld.Eval("return LanguageGetIDFromFile('english', 'wave.anm')"), "7");
    EXPECT_EQ(mWorld.Eval("LanguageSetAnimationFile('english', 8, 'wave.anm')"), "");
    EXPECT_EQ(mEnglish->mLanguageResources.size(), 2u);
    EXPECT_EQ(mWorld.Eval("LanguageDatabaseAdd('english', 'New line', 'bye.anm', 'bye.wav')"), "");
    EXPECT_EQ(mEnglish->mLanguageResources.size(), 2u);
}

TEST_F(LuaLanguageTest, ADatabaseThatDoesNotLoadGivesNeutralResults) {
    const char* const calls[][2] = {
        {"LanguageGetTextFromID(@, 7)", ""},
        {"LanguageGetTextFromFile(@, '7')", ""},
        {"LanguageGetPrefixFromFile(@, '7')", ""},
        {"LanguageGetIDFromFile(@, '7')", "0"},
        {"LanguageGetResource(@, 7)", "nil"},
        {"LanguageGetRecordLipSyncIgnoreText(@, 9)", "false"},
        {"LanguageSetAnimationFile(@, 7, 'x.anm')", ""},
        {"LanguageDatabaseAdd(@, 'x', 'bye.anm', 'bye.wav')", ""},
        {"LanguageSetDatabase(@)", ""},
    };
    // Only the resource reader reports, and only a value of a wrong kind.
    struct Argument {
        const char* mpText;
        size_t mReports;
    };
    const Argument arguments[] = {{"nil", 0}, {"'missing'", 0}, {"true", 1}};
    for (const auto& call : calls) {
        for (const Argument& argument : arguments) {
            std::string text = call[0];
            text.replace(text.find('@'), 1, argument.mpText);
            EXPECT_EQ(mWorld.Eval("return " + text), call[1]) << text;
            EXPECT_EQ(mWorld.TakeReports().size(), argument.mReports) << text;
        }
    }
    EXPECT_EQ(mEnglish->mLanguageResources[7].mhAnimation.GetObjectName(), Symbol());
    EXPECT_EQ(Pref(kGameLanguageDatabaseKey), "(absent)");
}

TEST_F(LuaLanguageTest, LocalizationsAreEnabledByTheirLowerCaseName) {
    EXPECT_EQ(mWorld.Eval("return LocalizationGetEnabled('Japanese')"), "false") << "no key";
    Set<String> open;
    open.insert(String("japanese"));
    mPrefs->SetKeyValue(Symbol("Open Localizations"), open);
    EXPECT_EQ(mWorld.Eval("return LocalizationGetEnabled('Japanese'), LocalizationGetEnabled('JAPANESE')"),
              "true, true");
    EXPECT_EQ(mWorld.Eval("return LocalizationGetEnabled('German'), LocalizationGetEnabled()"),
              "false, false");
    open.clear();
    open.insert(String("Japanese"));
    mPrefs->SetKeyValue(Symbol("Open Localizations"), open);
    EXPECT_EQ(mWorld.Eval("return LocalizationGetEnabled('Japanese')"), "false");
    EXPECT_EQ(mWorld.Eval("return LocalizationGetAll()"), "{}");
    EXPECT_EQ(mWorld.Eval("return LocalizationSetEnabled('x', true)"), "");
    EXPECT_EQ(mWorld.Eval("return LocalizationClearAll(1)"), "");
}

TEST_F(LuaLanguageTest, PhonemeAnimationsTakeOnlyAnimationsAndChores) {
    PhonemeTable* table = BindingWorld::MakeResource<PhonemeTable>("mouth.ptable").GetObject();
    ASSERT_NE(table, nullptr);
    BindingWorld::MakeResource<Animation>("aa.anm");
    BindingWorld::MakeResource<Chore>("aa.chore");
    BindingWorld::MakeResource<SoundData>("s.wav");
    const struct {
        const char* mpCall;
        const char* mpPhoneme;
        const char* mpShown;  // the object the phoneme's entry names afterwards; null: no entry
    } calls[] = {
        {"PhonemeTableAddAnimation('mouth', 'QQ', 's.wav')", "QQ", nullptr},
        {"PhonemeTableAddAnimation('mouth', 'QQ', 'missing.anm')", "QQ", nullptr},
        {"PhonemeTableAddAnimation('nothing', 'QQ', 'aa.anm')", "QQ", nullptr},
        {"PhonemeTableAddAnimation('mouth', 'QQ', 'aa.anm')", "QQ", "aa.anm"},
        {"PhonemeTableAddAnimation('mouth', 'AA', 'aa.chore')", "AA", "aa.chore"},
    };
    for (const auto& call : calls) {
        EXPECT_EQ(mWorld.Eval(call.mpCall), "") << call.mpCall;
        const PhonemeTable::PhonemeEntry* entry = table->FindEntry(Symbol(call.mpPhoneme));
        if (call.mpShown == nullptr)
            EXPECT_EQ(entry, nullptr) << call.mpCall;
        else
            EXPECT_EQ(table->GetPhonemeName(Symbol(call.mpPhoneme)), Symbol(call.mpShown)) << call.mpCall;
    }
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

}  // namespace
