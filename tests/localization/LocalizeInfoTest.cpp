#include <gtest/gtest.h>

#include <string>

#include "LocalizationTestSupport.h"
#include "localization/LocalizationRegistry.h"
#include "localization/LocalizeInfo.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"

namespace {

LocalizeInfo Word(LocalizeInfo::LanguageT language, std::initializer_list<int> flags) {
    LocalizeInfo info;
    info.SetLanguage(language);
    for (int flag : flags) info.SetLocalization(flag, true);
    return info;
}

// A registry holding the names "flag0" ... "flag<count-1>" at indices 0 ... count-1.
LocalizationRegistry Registry(int count) {
    LocalizationRegistry registry;
    for (int i = 0; i < count; ++i) registry.Register(Symbol(("flag" + std::to_string(i)).c_str()));
    return registry;
}

TEST(LocalizeInfo, MatchScore) {
    using L = LocalizeInfo;
    struct Case {
        LocalizeInfo mCandidate;
        LocalizeInfo mWanted;
        int mScore;
    };
    const Case cases[] = {
        {Word(L::eLanguage_English, {0, 1}), Word(L::eLanguage_English, {1}), 102},
        {Word(L::eLanguage_English, {0}), Word(L::eLanguage_German, {0}), 1},
        {Word(L::eLanguage_English, {3}), Word(L::eLanguage_English, {}), 100},
        {Word(L::eLanguage_German, {2}), Word(L::eLanguage_English, {5}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.mCandidate.MatchScore(c.mWanted), c.mScore) << c.mCandidate.Word();
}

TEST(LocalizeInfo, WordLayout) {
    LocalizeInfo info = Word(LocalizeInfo::eLanguage_Spanish, {0, 23});
    EXPECT_EQ(info.Word(), 10u | (1u << 8) | (1u << 31));
    info.SetLocalization(24, true);
    info.SetLocalization(-1, true);
    EXPECT_EQ(info.Word(), 10u | (1u << 8) | (1u << 31)) << "indices outside 0-23 write nothing";
    info.ClearLocalizations();
    EXPECT_EQ(info.Word(), 10u);
    EXPECT_TRUE(LocalizeInfo::LanguageToString(LocalizeInfo::LanguageT(0)).empty());
    EXPECT_TRUE(LocalizeInfo::LanguageToString(LocalizeInfo::LanguageT(16)).empty());
    EXPECT_EQ(std::string(LocalizeInfo::LanguageToString(LocalizeInfo::eLanguage_TraditionalChinese).c_str()),
              "traditional_chinese");
    EXPECT_EQ(LocalizeInfo::EnumerateLanguage(Symbol("Chinese")), LocalizeInfo::eLanguage_SimplifiedChinese);
    Set<Symbol> all;
    LocalizeInfo::LocalizeInfoGetLanguages(all);
    EXPECT_EQ(all.size(), 15u);
}

TEST(LocalizationRegistry, IndicesAreHandedOutLowestFreeFirst) {
    LocalizationRegistry registry = Registry(6);
    registry.RemoveIndex(3);
    EXPECT_EQ(registry.FlagIndexToLocalization(3), Symbol());
    EXPECT_EQ(registry.LocalizationToFlagIndex(Symbol("flag3")), -1);
    EXPECT_EQ(registry.Register(Symbol("new")), 3);
    EXPECT_TRUE(registry.IsConsistent());

    LocalizationRegistry full = Registry(24);
    EXPECT_EQ(full.Register(Symbol("one-too-many")), -1);
    EXPECT_EQ(full.mFlagIndexMap.size(), 24u);
    LocalizationRegistry other;
    other.Register(Symbol("flag0"));
    other.Register(Symbol("extra"));
    LocalizationRegistry almost = Registry(23);
    bool changed = false;
    EXPECT_TRUE(almost.EnsureSuperset(other, changed));
    EXPECT_TRUE(changed);
    other.Register(Symbol("extra2"));
    changed = false;
    EXPECT_FALSE(almost.EnsureSuperset(other, changed)) << "the registry is full";
    EXPECT_FALSE(changed);
}

TEST(LocalizeInfo, NamesSetLanguagesOrFlags) {
    LocalizationRegistry registry = Registry(2);
    LocalizeInfo info;
    EXPECT_TRUE(info.SetLocalizationFromName(registry, "GeRmAn", true));
    EXPECT_EQ(info.GetLanguage(), LocalizeInfo::eLanguage_German);
    EXPECT_EQ(registry.mFlagIndexMap.size(), 2u) << "a language never registers";
    EXPECT_FALSE(info.SetLocalizationFromName(registry, "remaster", false));
    EXPECT_TRUE(info.SetLocalizationFromName(registry, "remaster", true));
    EXPECT_TRUE(info.GetLocalization(2));
    DCArray<String> names;
    names.Push_Back("flag1");
    names.Push_Back("unknown");
    EXPECT_FALSE(LocalizeInfo::LocalizeInfoForNamesExists(registry, names));
    LocalizeInfo filled;
    EXPECT_FALSE(LocalizeInfo::LocalizeInfoFromNames(registry, names, filled, false));
    EXPECT_TRUE(filled.GetLocalization(1)) << "every name is tried";
}

TEST(LocalizeInfo, FromTextReadsSeparatedNamesOrNothing) {
    const LocalizationRegistry registry = Registry(2);
    struct Case {
        const char* mText;
        bool mResult;
        uint32_t mWord;  // from a word that starts as french with flag 1
    };
    const uint32_t start = Word(LocalizeInfo::eLanguage_French, {1}).Word();
    const Case cases[] = {
        {"english;", true, 1u | (1u << 9)},
        {"english", true, start},
        {"english;klingon;", false, start},
        {" flag0 ;x;", true, start | (1u << 8)},
        {"german;english;", true, 1u | (1u << 9)},
        {"", true, start},
    };
    for (const Case& c : cases) {
        LocalizeInfo info = Word(LocalizeInfo::eLanguage_French, {1});
        EXPECT_EQ(info.FromText(registry, c.mText, ';'), c.mResult) << c.mText;
        EXPECT_EQ(info.Word(), c.mWord) << c.mText;
    }
}

TEST(LocalizeInfo, TranslateDropsFlagsTheTargetLacks) {
    LocalizationRegistry source = Registry(3);
    LocalizationRegistry target;
    target.Register(Symbol("flag2"));
    target.Register(Symbol("flag0"));
    LocalizeInfo info = Word(LocalizeInfo::eLanguage_Italian, {0, 1, 2});
    EXPECT_FALSE(info.Translate(source, target, false));
    EXPECT_EQ(info.Word(), Word(LocalizeInfo::eLanguage_Italian, {1, 0}).Word());
    LocalizeInfo again = Word(LocalizeInfo::eLanguage_Italian, {1});
    EXPECT_TRUE(again.Translate(source, target, true));
    EXPECT_EQ(again.Word(), Word(LocalizeInfo::eLanguage_Italian, {2}).Word());
}

TEST(LocalizeInfo, ConvertFromASymbol) {
    Meta::MetaConvertFrom_InitializeIntrinsics();
    MetaClassDescription* type = MetaClassDescription_Typed<LocalizeInfo>::GetMetaClassDescription();
    struct Case {
        const char* mName;
        LocalizeInfo::LanguageT mLanguage;
    };
    for (const Case& c : {Case{"french", LocalizeInfo::eLanguage_French}, Case{"klingon", LocalizeInfo::eLanguage_English}}) {
        LocalizeInfo info = Word(LocalizeInfo::eLanguage_German, {4});
        const Symbol source(c.mName);
        Meta::ConvertFromInfo convert;
        convert.mpSource = &source;
        convert.mpSourceDescription = MetaClassDescription_Typed<Symbol>::GetMetaClassDescription();
        EXPECT_EQ(PerformMetaOperation(&info, type, nullptr, eMetaOpConvertFrom, nullptr, &convert),
                  eMetaOpResultSuccess);
        EXPECT_EQ(info.Word(), static_cast<uint32_t>(c.mLanguage)) << c.mName;
    }
}

// A registry's stored form, written by `write` and read back into a fresh registry: the read's result.
template <class Fn>
MetaOpResult ReadBack(Fn write, LocalizationRegistry& read) {
    MetaClassDescription* type = MetaClassDescription_Typed<LocalizationRegistry>::GetMetaClassDescription();
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return eMetaOpResultFailure;
    write(out);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    MetaStream in;
    if (!file || !in.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
    return PerformMetaOperation(&read, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
}

TEST_F(LocalizationTest, StoredRegistriesMustMirrorTheirMapsWithin0To23) {
    MetaClassDescription* type = MetaClassDescription_Typed<LocalizationRegistry>::GetMetaClassDescription();
    auto writer = [type](LocalizationRegistry written) {
        return [type, written](MetaStream& out) mutable {
            PerformMetaOperation(&written, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                 &out);
        };
    };
    LocalizationRegistry good = Registry(3);
    LocalizationRegistry read;
    ASSERT_EQ(ReadBack(writer(good), read), eMetaOpResultSuccess);
    EXPECT_EQ(read.LocalizationToFlagIndex(Symbol("flag2")), 2);

    LocalizationRegistry outOfRange = Registry(1);
    outOfRange.mFlagIndexMap[Symbol("flag0")] = 30;
    outOfRange.mFlagIndexMapReverse.clear();
    outOfRange.mFlagIndexMapReverse[30] = Symbol("flag0");
    LocalizationRegistry unmirrored = Registry(2);
    unmirrored.mFlagIndexMapReverse[1] = Symbol("other");
    for (const LocalizationRegistry& bad : {outOfRange, unmirrored}) {
        LocalizationRegistry rejected;
        EXPECT_EQ(ReadBack(writer(bad), rejected), eMetaOpResultFailure);
        EXPECT_TRUE(rejected.mFlagIndexMap.empty());
        EXPECT_TRUE(rejected.mFlagIndexMapReverse.empty());
    }
}

TEST_F(LocalizationTest, ActiveLocalizationsAreTheGameLanguageAndTheAppliedKnownPatchSets) {
    mPrefs->SetKeyValue(kPropKeyGameLanguage, String("french"));
    LanguageDB& db = AddDB(2);
    db.mRegistry.Register(Symbol("remaster"));
    const LocalizeInfo active = db.GetActiveLocalizations();
    EXPECT_EQ(active.GetLanguage(), LocalizeInfo::eLanguage_French);
    EXPECT_FALSE(active.GetLocalization(0)) << "no patch set of that name is applied";
    mPrefs->SetKeyValue(kPropKeyGameLanguage, String("german"));
    EXPECT_EQ(db.GetActiveLocalizations().Word(), active.Word()) << "computed once";
}

}  // namespace
