#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "StyleGuideFixture.h"
#include "acting/ActingNames.h"
#include "acting/StyleGuideMapper.h"
#include "acting/StyleGuideRef.h"
#include "stream/SerializedVersionInfo.h"

namespace {

using StyleGuideMapperTest = StyleGuideFixture;
using StyleGuideRefTest = StyleGuideFixture;

const MetaClassDescription* MapperType() {
    return MetaClassDescription_Typed<StyleGuideMapper>::GetMetaClassDescription();
}

// A mapper in the cache under `name` with the entries given as (key, value) names; "" is the empty handle.
Handle<StyleGuideMapper> CacheMapper(const char* name, std::vector<std::pair<const char*, const char*>> entries) {
    auto* mapper = new StyleGuideMapper();
    for (const auto& [key, value] : entries) {
        Handle<StyleGuide> k;
        if (*key != 0) k = Symbol(key);
        Handle<StyleGuide>& v = mapper->mStyleGuideMap[k];
        if (*value != 0) v = Symbol(value);
    }
    return StyleGuideFixture::Cache(name, mapper);
}

uint64_t NameOf(const Handle<StyleGuide>& handle) { return handle.GetObjectName().mCrc64; }

// ---- The bare-name test

TEST(ActingNames, OnlyBareNamesOtherThanDotsPass) {
    struct Case {
        const char* mpName;
        bool mBare;
    };
    const Case cases[] = {{"styles.sgm", true}, {"..x.sgm", true}, {".", false},         {"..", false},
                          {"../x.sgm", false},  {"a/b.sgm", false}, {"file:/x.sgm", false}, {"a\\b", false},
                          {"a\nb", false}};
    for (const Case& c : cases) EXPECT_EQ(ActingNames::IsBareName(String(c.mpName)), c.mBare) << c.mpName;
}

// ---- Stored form

TEST_F(StyleGuideMapperTest, TheDefaultSectionHoldsTheEntriesInUnsignedKeyOrder) {
    StyleGuideMapper mapper;
    // Names whose symbols straddle the top bit, added out of order.
    std::vector<std::string> names;
    for (int i = 0; names.size() < 2 || (Symbol(names[0].c_str()).mCrc64 >> 63) == (Symbol(names[1].c_str()).mCrc64 >> 63);
         ++i) {
        const std::string name = "guide" + std::to_string(i) + ".style";
        if (names.size() < 2)
            names.push_back(name);
        else
            names[1] = name;
    }
    const uint64_t a = Symbol(names[0].c_str()).mCrc64;
    const uint64_t b = Symbol(names[1].c_str()).mCrc64;
    const uint64_t high = (a >> 63) != 0 ? a : b;
    const uint64_t low = (a >> 63) != 0 ? b : a;
    Handle<StyleGuide> highKey = Named<StyleGuide>((a >> 63) != 0 ? names[0].c_str() : names[1].c_str());
    Handle<StyleGuide> lowKey = Named<StyleGuide>((a >> 63) != 0 ? names[1].c_str() : names[0].c_str());
    mapper.mStyleGuideMap[highKey] = Named<StyleGuide>("over.style");
    mapper.mStyleGuideMap[lowKey] = Handle<StyleGuide>();
    const std::vector<uint8_t> bytes = Bytes(Write(mapper));

    const uint64_t over = Symbol("over.style").mCrc64;
    std::vector<uint8_t> expected(8 + 32);
    const int32_t header[2] = {40, 2};
    const uint64_t entries[4] = {low, 0, high, over};
    std::memcpy(expected.data(), header, 8);
    std::memcpy(expected.data() + 8, entries, 32);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), expected.begin(), expected.end()), bytes.end());

    StyleGuideMapper back;
    ASSERT_EQ(Read(Write(mapper), back), eMetaOpResultSuccess);
    ASSERT_EQ(back.mStyleGuideMap.size(), 2u);
    EXPECT_EQ(NameOf(back.mStyleGuideMap.begin()->first), low);
    EXPECT_EQ(NameOf(back.mStyleGuideMap.rbegin()->second), over);
}

// A mapper's bytes as the serializer frames them, with `count` stored and the (key, value) symbols given.
Ptr<DataStream> WriteMapperEntries(int32_t count, const std::vector<uint64_t>& symbols) {
    return ActingFixture::WriteWith([&](MetaStream& out) {
        out.AddVersion(SerializedVersionInfo::RetrieveCompiledVersionInfo(MapperType()));
        out.BeginBlock();
        int stored = count;
        out.serialize_int(stored);
        for (uint64_t symbol : symbols) {
            unsigned long long value = symbol;
            out.serialize_uint64(value);
        }
        out.EndBlock();
    });
}

TEST_F(StyleGuideMapperTest, ARepeatedKeyKeepsTheLaterValue) {
    const uint64_t g1 = Symbol("g1.style").mCrc64;
    StyleGuideMapper back;
    ASSERT_EQ(Read(WriteMapperEntries(2, {g1, Symbol("g2.style").mCrc64, g1, Symbol("g3.style").mCrc64}), back),
              eMetaOpResultSuccess);
    ASSERT_EQ(back.mStyleGuideMap.size(), 1u);
    EXPECT_EQ(NameOf(back.mStyleGuideMap.begin()->second), Symbol("g3.style").mCrc64);

    StyleGuideMapper none;
    EXPECT_EQ(Read(WriteMapperEntries(0, {}), none), eMetaOpResultSuccess);
    EXPECT_TRUE(none.mStyleGuideMap.empty());
}

TEST_F(StyleGuideMapperTest, AnEntryCountThatCannotBeRightFailsBeforeAnyEntryIsMade) {
    const uint64_t g1 = Symbol("g1.style").mCrc64;
    for (const int32_t count : {-1, 2, 0x7FFFFFFF}) {
        SCOPED_TRACE(count);
        StyleGuideConsoleCapture console;
        StyleGuideMapper back;
        EXPECT_EQ(Read(WriteMapperEntries(count, {g1, g1}), back), eMetaOpResultFailure);
        EXPECT_TRUE(back.mStyleGuideMap.empty());
        EXPECT_EQ(console.mLines.size(), 1u);
    }
}

// ---- Lookups

TEST_F(StyleGuideMapperTest, TheActiveMapperReplacesByNameOneLevelDeep) {
    PropertySet prefs;
    prefs.SetKeyValue<String>(Symbol("Style Guide Override Map"), String("over.sgm"));
    UsePreferences(prefs);
    CacheMapper("over.sgm", {{"g1.style", "g2.style"}, {"g2.style", "g3.style"}, {"same.style", "same.style"},
                             {"gone.style", ""}, {"", "fromempty.style"}});
    Cache("g1.style", MakeGuide({"A"}));  // loaded or not, the name decides

    struct Case {
        const char* mpGuide;  // "" the empty handle
        const char* mpResult;
    };
    const Case cases[] = {{"g1.style", "g2.style"}, {"g2.style", "g3.style"}, {"same.style", "same.style"},
                          {"gone.style", ""},       {"other.style", ""},      {"", "fromempty.style"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpGuide);
        Handle<StyleGuide> guide;
        if (*c.mpGuide != 0) guide = Symbol(c.mpGuide);
        const Handle<StyleGuide> result = StyleGuideMapper::GetOverriddenStyle(guide);
        if (*c.mpResult == 0) {
            EXPECT_TRUE(result.IsEmpty());
        } else {
            EXPECT_EQ(NameOf(result), Symbol(c.mpResult).mCrc64);
            EXPECT_FALSE(result.Loaded());
        }
    }
}

TEST_F(StyleGuideMapperTest, NoUsableMapperMeansNoReplacement) {
    CacheMapper("over.sgm", {{"g1.style", "g2.style"}});
    CacheMapper("other.sgm", {{"g1.style", "g9.style"}});
    const Handle<StyleGuide> g1 = Named<StyleGuide>("g1.style");
    EXPECT_TRUE(StyleGuideMapper::GetOverriddenStyle(g1).IsEmpty());  // no preferences

    PropertySet prefs;
    UsePreferences(prefs);
    EXPECT_TRUE(StyleGuideMapper::GetOverriddenStyle(g1).IsEmpty());  // no key
    prefs.SetKeyValue<int32_t>(Symbol("Style Guide Override Map"), 3);
    EXPECT_TRUE(StyleGuideMapper::GetOverriddenStyle(g1).IsEmpty());  // a number
    prefs.SetKeyValue<String>(Symbol("Style Guide Override Map"), String("missing.sgm"));
    EXPECT_TRUE(StyleGuideMapper::GetOverriddenStyle(g1).IsEmpty());  // no such resource
    prefs.SetKeyValue<String>(Symbol("Style Guide Override Map"), String(""));
    EXPECT_TRUE(StyleGuideMapper::GetOverriddenStyle(g1).IsEmpty());

    // The preference is read at every call.
    prefs.SetKeyValue<String>(Symbol("Style Guide Override Map"), String("over.sgm"));
    EXPECT_EQ(NameOf(StyleGuideMapper::GetOverriddenStyle(g1)), Symbol("g2.style").mCrc64);
    EXPECT_TRUE(StyleGuideMapper::GetOverriddenStyle(Handle<StyleGuide>()).IsEmpty());  // no empty key
    prefs.SetKeyValue<String>(Symbol("Style Guide Override Map"), String("other.sgm"));
    EXPECT_EQ(NameOf(StyleGuideMapper::GetOverriddenStyle(g1)), Symbol("g9.style").mCrc64);
}

TEST_F(StyleGuideMapperTest, ATextThatIsNotABareNameGivesNoMapperAndOneWarning) {
    PropertySet prefs;
    UsePreferences(prefs);
    const Handle<StyleGuide> g1 = Named<StyleGuide>("g1.style");
    for (const char* text : {"file:/x.sgm", "../x.sgm", ".."}) {
        SCOPED_TRACE(text);
        CacheMapper(text, {{"g1.style", "g2.style"}});
        prefs.SetKeyValue<String>(Symbol("Style Guide Override Map"), String(text));
        StyleGuideConsoleCapture console;
        EXPECT_TRUE(StyleGuideMapper::GetOverriddenStyle(g1).IsEmpty());
        EXPECT_TRUE(StyleGuideMapper::GetOverriddenStyle(g1).IsEmpty());
        ASSERT_EQ(console.mLines.size(), 1u);
        EXPECT_NE(console.mLines[0].find(text), std::string::npos);
    }
}

// The mapper's description is built by the first lookup that names a mapper, not before: checked in a process
// of its own (the test alone), since any earlier lookup in this one would have built it.
TEST_F(StyleGuideMapperTest, TheMapperIsDescribedOnFirstUse) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const MetaClassDescription* address = MetaClassDescription_Typed<StyleGuideMapper>::GetDescriptionAddress();
            bool ok = !address->IsInitialized() && MetaClassDescription::FindMetaClassDescriptionByExtension("sgm") == nullptr;
            PropertySet prefs;
            UsePreferences(prefs);
            StyleGuideMapper::GetOverriddenStyle(Named<StyleGuide>("g1.style"));
            ok = ok && !address->IsInitialized();
            prefs.SetKeyValue<String>(Symbol("Style Guide Override Map"), String("missing.sgm"));
            StyleGuideMapper::GetOverriddenStyle(Named<StyleGuide>("g1.style"));
            ok = ok && address->IsInitialized() &&
                 MetaClassDescription::FindMetaClassDescriptionByExtension("sgm") == address;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// ---- References

struct Guides {
    Handle<StyleGuide> mOld;
    Handle<StyleGuide> mNew;
};

// old.style: Calm (default), Angry, Sad; new.style: Happy, CALM, calm, Angry (default Angry). The mapper
// "over.sgm" replaces old.style by new.style.
Guides MakeReplacedGuides(PropertySet& prefs) {
    Guides guides;
    guides.mOld = StyleGuideFixture::Cache("old.style", StyleGuideFixture::MakeGuide({"Calm", "Angry", "Sad"}));
    StyleGuide* replacing = StyleGuideFixture::MakeGuide({"Happy", "CALM", "calm", "Angry"});
    replacing->SetDefaultPaletteClass(4);
    guides.mNew = StyleGuideFixture::Cache("new.style", replacing);
    CacheMapper("over.sgm", {{"old.style", "new.style"}});
    CacheMapper("back.sgm", {{"new.style", "old.style"}});
    prefs.SetKeyValue<String>(Symbol("Style Guide Override Map"), String("over.sgm"));
    StyleGuideFixture::UsePreferences(prefs);
    return guides;
}

TEST_F(StyleGuideRefTest, ANewReferenceNamesNothing) {
    StyleGuideRef ref;
    EXPECT_TRUE(ref.mhStyleGuide.IsEmpty());
    EXPECT_EQ(ref.mPaletteClassUID, -1);
    EXPECT_EQ(ref.mPaletteClassGroupUID, -1);
    EXPECT_FALSE(ref.mOverridden);
    EXPECT_EQ(ref.mPaletteClassIndex, -1);
    EXPECT_EQ(ref.mPalettesUsed.GetSize(), 0);
    EXPECT_EQ(ref.GetPaletteClass(), nullptr);
    EXPECT_FALSE(ref.HasValidPaletteClass());
}

TEST_F(StyleGuideRefTest, SettersCheckIdsAgainstALoadedGuideOnly) {
    StyleGuide* guide = MakeGuide({"Calm", "Angry"});
    const int32_t group = guide->mPaletteClassPtrs[1]->AddActingPaletteGroup(String("g"))->miUniqueID;
    const Handle<StyleGuide> handle = Cache("g.style", guide);
    StyleGuideRef ref;
    ref.SetStyleGuide(handle);
    EXPECT_EQ(ref.mPaletteClassUID, 1);
    ref.SetPaletteClassUID(2);
    EXPECT_EQ(ref.GetPaletteClass(), guide->mPaletteClassPtrs[1].get());
    ref.SetPaletteClassGroupUID(group);
    EXPECT_EQ(ref.mPaletteClassGroupUID, group);
    ref.SetPaletteClassGroupUID(99);
    EXPECT_EQ(ref.mPaletteClassGroupUID, -1);
    ref.SetPaletteClassUID(7);
    EXPECT_EQ(ref.mPaletteClassUID, -1);
    EXPECT_FALSE(ref.HasValidPaletteClass());
    ref.SetPaletteClassGroupUID(99);  // no class named: unchecked
    EXPECT_EQ(ref.mPaletteClassGroupUID, 99);

    guide->mDefPaletteClassID = 42;
    ref.SetStyleGuide(handle);
    EXPECT_EQ(ref.mPaletteClassUID, -1);

    // A guide that cannot be loaded leaves the ids unchecked and is not loaded for -1.
    const Handle<StyleGuide> missing = Named<StyleGuide>("missing.style");
    StyleGuideRef lost;
    lost.mPaletteClassUID = 5;
    lost.SetStyleGuide(missing);
    EXPECT_EQ(lost.mPaletteClassUID, 5);
    StyleGuideRef unset;
    unset.mhStyleGuide = Named<StyleGuide>("never.style");
    unset.SetPaletteClassUID(-1);
    EXPECT_EQ(unset.mPaletteClassUID, -1);
    EXPECT_FALSE(unset.mhStyleGuide.LoadFailed());
    unset.SetPaletteClassUID(8);
    EXPECT_EQ(unset.mPaletteClassUID, 8);
    EXPECT_TRUE(unset.mhStyleGuide.LoadFailed());
}

TEST_F(StyleGuideRefTest, AReferenceFollowsTheMapperOnce) {
    PropertySet prefs;
    const Guides guides = MakeReplacedGuides(prefs);
    StyleGuide* replacing = guides.mNew.GetObject();

    struct Case {
        int32_t mOldClass;
        int32_t mNewClass;  // -1: does not move
    };
    // The default moves to the default whatever its name; Calm to the first of its name in any case; Sad has
    // no counterpart.
    for (const Case c : {Case{1, 4}, Case{2, 4}, Case{3, -1}}) {
        SCOPED_TRACE(c.mOldClass);
        StyleGuideRef ref;
        ref.mhStyleGuide = guides.mOld;
        ref.SetPaletteClassUID(c.mOldClass);
        ref.mPaletteClassGroupUID = 5;
        if (c.mOldClass == 2) guides.mOld->mPaletteClassPtrs[1]->mName = "calm";
        const Handle<StyleGuide>& got = ref.GetStyleGuide();
        if (c.mNewClass < 0) {
            EXPECT_EQ(NameOf(got), NameOf(guides.mOld));
            EXPECT_FALSE(ref.mOverridden);
            EXPECT_EQ(ref.mPaletteClassUID, c.mOldClass);
            continue;
        }
        EXPECT_EQ(NameOf(got), NameOf(guides.mNew));
        EXPECT_TRUE(ref.mOverridden);
        EXPECT_EQ(ref.mPaletteClassGroupUID, 5);
        const int32_t expected = c.mOldClass == 1 ? 4 : 2;
        EXPECT_EQ(ref.mPaletteClassUID, expected);
        EXPECT_EQ(ref.GetPaletteClass(), replacing->FindPaletteClass(expected));
    }
    guides.mOld->mPaletteClassPtrs[1]->mName = "Angry";

    // Without a counterpart the next call tries again and moves once one exists.
    StyleGuideRef sad;
    sad.mhStyleGuide = guides.mOld;
    sad.mPaletteClassUID = 3;
    sad.CheckIfOverridden();
    EXPECT_FALSE(sad.mOverridden);
    replacing->AddPaletteClass(false)->mName = "SAD";
    sad.CheckIfOverridden();
    EXPECT_TRUE(sad.mOverridden);
    EXPECT_EQ(sad.mPaletteClassUID, 5);

    // After a move a mapper change does nothing; a copy carries the move.
    prefs.SetKeyValue<String>(Symbol("Style Guide Override Map"), String("back.sgm"));
    sad.CheckIfOverridden();
    EXPECT_EQ(NameOf(sad.mhStyleGuide), NameOf(guides.mNew));
    StyleGuideRef copy(sad);
    EXPECT_EQ(NameOf(copy.GetStyleGuide()), NameOf(guides.mNew));
    StyleGuideRef fresh;
    fresh.mhStyleGuide = guides.mNew;
    fresh.mPaletteClassUID = 4;
    EXPECT_EQ(NameOf(fresh.GetStyleGuide()), NameOf(guides.mOld));
}

TEST_F(StyleGuideRefTest, ACopyCarriesAllSixMembers) {
    StyleGuideRef ref;
    ref.mhStyleGuide = Named<StyleGuide>("a.style");
    ref.mPaletteClassUID = 3;
    ref.mPaletteClassGroupUID = 4;
    ref.mOverridden = true;
    ref.mPaletteClassIndex = 6;
    ref.mPalettesUsed.Push_Back(true);
    ref.mPalettesUsed.Push_Back(false);
    StyleGuideRef assigned;
    assigned.mPalettesUsed.Push_Back(false);
    for (const StyleGuideRef& copy : {StyleGuideRef(ref), (assigned = ref, assigned)}) {
        EXPECT_EQ(NameOf(copy.mhStyleGuide), Symbol("a.style").mCrc64);
        EXPECT_EQ(copy.mPaletteClassUID, 3);
        EXPECT_EQ(copy.mPaletteClassGroupUID, 4);
        EXPECT_TRUE(copy.mOverridden);
        EXPECT_EQ(copy.mPaletteClassIndex, 6);
        ASSERT_EQ(copy.mPalettesUsed.GetSize(), 2);
        EXPECT_TRUE(copy.mPalettesUsed[0]);
        EXPECT_FALSE(copy.mPalettesUsed[1]);
    }
}

TEST_F(StyleGuideRefTest, AnOlderReferenceIsUpgradedWhenItsGuideLoads) {
    StyleGuide* guide = MakeGuide({"A", "B", "C"});
    guide->SetDefaultPaletteClass(2);
    Cache("three.style", guide);
    struct Case {
        const char* mpGuide;
        int32_t mIndex;
        bool mDefaultHeld;
        int32_t mClass;
        int32_t mIndexAfter;
        bool mChanged;
    };
    const Case cases[] = {
        {"three.style", 2, true, 3, -1, true},   {"three.style", 7, true, 2, -1, true},
        {"three.style", 7, false, 9, -1, true},  {"three.style", -1, true, 9, -1, false},
        {"missing.style", 1, true, 9, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mpGuide) + " " + std::to_string(c.mIndex));
        guide->mDefPaletteClassID = c.mDefaultHeld ? 2 : 42;
        StyleGuideRef ref;
        ref.mhStyleGuide = Named<StyleGuide>(c.mpGuide);
        ref.mPaletteClassUID = 9;
        ref.mPaletteClassIndex = c.mIndex;
        ref.mPalettesUsed.Push_Back(true);
        const Ptr<DataStream> file = Write(ref);
        StyleGuideRef back;
        uint32_t flags = 0;
        ASSERT_EQ(Read(file, back, &flags), eMetaOpResultSuccess);
        EXPECT_EQ(back.mPaletteClassUID, c.mClass);
        EXPECT_EQ(back.mPaletteClassIndex, c.mIndexAfter);
        EXPECT_EQ((flags & MetaStream::eStreamFlag_MembersConverted) != 0, c.mChanged);
        ASSERT_EQ(back.mPalettesUsed.GetSize(), 1);
        EXPECT_TRUE(back.mPalettesUsed[0]);
    }
}

TEST_F(StyleGuideRefTest, TheRegisteredMapOfReferencesRoundTrips) {
    Cache("three.style", MakeGuide({"A", "B", "C"}));
    Map<String, StyleGuideRef> map;
    map[String("line")].SetStyleGuide(Named<StyleGuide>("three.style"));
    map[String("line")].SetPaletteClassUID(3);
    Map<String, StyleGuideRef> back;
    ASSERT_EQ(Read(Write(map), back), eMetaOpResultSuccess);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[String("line")].mPaletteClassUID, 3);
    EXPECT_EQ(NameOf(back[String("line")].mhStyleGuide), Symbol("three.style").mCrc64);
}

}  // namespace
