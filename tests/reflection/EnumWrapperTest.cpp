#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "LayoutTable.h"
#include "chore/Chore.h"
#include "effects/MaterialEnums.h"
#include "foundation/text/String.h"
#include "gamelogic/MovieCaptureInfo.h"
#include "gamelogic/NavCam.h"
#include "legacydialog/DialogItem.h"
#include "mesh/RenderMask.h"
#include "particles/BlendMode.h"
#include "particles/ParticleEnums.h"
#include "reflection/EnumBase.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "scene/DepthOfField.h"
#include "scene/EnumTonemapType.h"
#include "sound/SoundFootsteps.h"
#include "font/FontTool.h"
#include "font/TextAlignment.h"

namespace {

// Every enumeration wrapper of the engine with its named values in declaration order.
struct WrapperCase {
    const char* mpTypeName;
    MetaClassDescription* (*mpGetDescription)();
    std::vector<LayoutValue> mValues;
};

const std::vector<WrapperCase>& Wrappers() {
    static const std::vector<WrapperCase> kWrappers = {
        {"EnumDepthOfFieldType",
         &LayoutOf<EnumDepthOfFieldType>,
         {{"eDepthOfFieldType_Default", 1}, {"eDepthOfFieldType_Brush", 2}}},
        {"EnumTonemapType",
         &LayoutOf<EnumTonemapType>,
         {{"eTonemapType_Default", 1}, {"eTonemapType_Filmic", 2}}},
        {"SoundFootsteps::EnumMaterial",
         &LayoutOf<SoundFootsteps::EnumMaterial>,
         {{"Default", 1},        {"Carpet", 2},        {"Concrete", 3},      {"Concrete (Wet)", 4},
          {"Dirt", 5},           {"Grass", 6},         {"Grass (Tall)", 7},  {"Gravel", 8},
          {"Leaves", 9},         {"Linoleum", 10},     {"Metal (Thick)", 11}, {"Metal (Thin)", 12},
          {"Mud", 13},           {"Puddle", 14},       {"Sand", 15},         {"Snow", 16},
          {"Tile (Hard)", 17},   {"Wood", 18}}},
        {"EnumEmitterSpawnShape",
         &LayoutOf<EnumEmitterSpawnShape>,
         {{"eEmitterSpawn_Box", 1}, {"eEmitterSpawn_Sphere", 2}, {"eEmitterSpawn_Cylinder", 3}}},
        {"EnumEmitterColorType",
         &LayoutOf<EnumEmitterColorType>,
         {{"eEmitterColorType_Constant", 1},
          {"eEmitterColorType_Random_Lerp", 2},
          {"eEmitterColorType_Random_Discrete", 3},
          {"eEmitterColorType_BurstLife_Lerp", 4}}},
        {"EnumEmitterConstraintType",
         &LayoutOf<EnumEmitterConstraintType>,
         {{"eEmitterConstraintType_None", 1},
          {"eEmitterConstraintType_0Point", 2},
          {"eEmitterConstraintType_1Point", 3},
          {"eEmitterConstraintType_2Point", 4}}},
        {"EnumEmitterSpriteAnimationType",
         &LayoutOf<EnumEmitterSpriteAnimationType>,
         {{"eEmitterSpriteAnimationType_Linear", 1}, {"eEmitterSpriteAnimationType_Random", 2}}},
        {"EnumParticleSortMode",
         &LayoutOf<EnumParticleSortMode>,
         {{"eParticleSortMode_None", 1},
          {"eParticleSortMode_ByDistance", 2},
          {"eParticleSortMode_YoungestFirst", 3},
          {"eParticleSortMode_OldestFirst", 4}}},
        {"EnumEmittersEnableType",
         &LayoutOf<EnumEmittersEnableType>,
         {{"eEmittersEnableType_All", 1},
          {"eEmittersEnableType_Random", 2},
          {"eEmittersEnableType_Sequential", 3}}},
        {"EnumEmitterTriggerEnable",
         &LayoutOf<EnumEmitterTriggerEnable>,
         {{"eEmitterTriggerEnable_None", 1},
          {"eEmitterTriggerEnable_AgentVis", 2},
          {"eEmitterTriggerEnable_AgentVisInvert", 3},
          {"eEmitterTriggerEnable_Default", 4}}},
        {"EnumParticleAffectorType",
         &LayoutOf<EnumParticleAffectorType>,
         {{"eParticleAffector_Force", 1},
          {"eParticleAffector_Attractor", 2},
          {"eParticleAffector_KillPlane", 3},
          {"eParticleAffector_KillBox", 4},
          {"eParticleAffector_CollisionPlane", 5}}},
        {"EnumParticleGeometryType",
         &LayoutOf<EnumParticleGeometryType>,
         {{"eParticleGeometry_Sprite", 1}, {"eParticleGeometry_Quad", 2}, {"eParticleGeometry_Streak", 3}}},
        {"EnumRenderMaskTest",
         &LayoutOf<EnumRenderMaskTest>,
         {{"eRenderMaskTest_None", 1}, {"eRenderMaskTest_Set", 2}, {"eRenderMaskTest_Clear", 3}}},
        {"EnumRenderMaskWrite",
         &LayoutOf<EnumRenderMaskWrite>,
         {{"eRenderMaskWrite_None", 1}, {"eRenderMaskWrite_Set", 2}, {"eRenderMaskWrite_Clear", 3}}},
        {"EnumHTextAlignmentType",
         &LayoutOf<EnumHTextAlignmentType>,
         {{"None", 0}, {"Left Justified", 1}, {"Centered", 2}, {"Right Justified", 3}}},
        {"EnumVTextAlignmentType",
         &LayoutOf<EnumVTextAlignmentType>,
         {{"None", 0}, {"Top", 1}, {"Middle", 2}, {"Bottom", 3}}},
        {"EnumTextOrientationType",
         &LayoutOf<EnumTextOrientationType>,
         {{"Screen", 0}, {"WorldZ", 1}, {"WorldXYZ", 2}}},
        {"EnumZqMaterialLightModelType",
         &LayoutOf<EnumZqMaterialLightModelType>,
         {{"eMaterialLightModel_Default", -1},
          {"eMaterialLightModel_Unlit", 0},
          {"eMaterialLightModel_Diffuse", 2},
          {"eMaterialLightModel_VertexDiffuse", 1},
          {"eMaterialLightModel_Phong", 3},
          {"eMaterialLightModel_PhongGloss", 4},
          {"eMaterialLightModel_Toon", 5}}},
        {"BlendMode",
         &LayoutOf<BlendMode>,
         {{"Default", -1},
          {"Normal", 0},
          {"Alpha", 1},
          {"Alpha Alpha Test", 2},
          {"Alpha Test", 3},
          {"Inverse Alpha Test", 4},
          {"Add", 5},
          {"Multiply", 6},
          {"Inverse Multiply", 7},
          {"Alpha Add", 8},
          {"Alpha Subtract", 9},
          {"Alpha Inverse Alpha Test", 10},
          {"Add Alpha Test", 11},
          {"Add Inverse Alpha Test", 12},
          {"Multiply Alpha Test", 13},
          {"Multiply Inverse Alpha Test", 14}}},
        {"EnumZqMaterialNormalSpaceType",
         &LayoutOf<EnumZqMaterialNormalSpaceType>,
         {{"eMaterialNormalSpace_Tangent", 0}, {"eMaterialNormalSpace_World", 1}}},
        {"FontTool::EnumLanguageSet",
         &LayoutOf<FontTool::EnumLanguageSet>,
         {{"EFIGS", 1}, {"Russian", 2}, {"Chinese", 3}}},
        {"Chore::EnumExtentsMode", &LayoutOf<Chore::EnumExtentsMode>, {{"eLangRes", 1}, {"eSpillout", 2}}},
        {"DialogItem::EnumPlaybackMode",
         &LayoutOf<DialogItem::EnumPlaybackMode>,
         {{"sequential_looping", 0},
          {"sequential_repeat_final", 1},
          {"sequential_die_off", 2},
          {"shuffle_repeat_all", 3},
          {"shuffle_repeat_final", 4},
          {"shuffle_die_off", 5},
          {"first_then_shuffle_repeat_remaining", 6}}},
        {"MovieCaptureInfo::EnumCompressorType",
         &LayoutOf<MovieCaptureInfo::EnumCompressorType>,
         {{"Uncompressed", 1}, {"CVID", 2}, {"IV32", 3}, {"MSVC", 4}, {"IV50", 5}}},
        {"NavCam::EnumMode",
         &LayoutOf<NavCam::EnumMode>,
         {{"eNone", 1},
          {"eLookAt", 2},
          {"eOrbit", 3},
          {"eAnimation_Track", 4},
          {"eAnimation_Time", 5},
          {"eAnimation_Pos_ProceduralLookAt", 6},
          {"eScenePosition", 7},
          {"eDynamicConversationCamera", 8}}},
    };
    return kWrappers;
}

MetaOpResult Perform(int32_t& value, const MetaClassDescription* d, int id, void* arg) {
    return PerformMetaOperation(&value, d, nullptr, id, nullptr, arg);
}

// A value that no named value of the case holds.
int32_t UnnamedValue(const WrapperCase& c) {
    int32_t candidate = -7;
    for (bool clash = true; clash; ++candidate) {
        clash = false;
        for (const LayoutValue& v : c.mValues) clash = clash || v.mValue == candidate;
        if (!clash) return candidate;
    }
    return candidate;
}

TEST(EnumWrapper, EveryWrapperMapsNamesToValuesAndBack) {
    for (const WrapperCase& c : Wrappers()) {
        SCOPED_TRACE(c.mpTypeName);
        const MetaClassDescription* d = c.mpGetDescription();
        for (const LayoutValue& v : c.mValues) {
            int32_t value = INT32_MIN;
            String name(v.mpName);
            EXPECT_EQ(Perform(value, d, eMetaOpFromString, &name), eMetaOpResultSuccess) << v.mpName;
            EXPECT_EQ(value, v.mValue) << v.mpName;

            String text("previous");
            value = v.mValue;
            EXPECT_EQ(Perform(value, d, eMetaOpToString, &text), eMetaOpResultSuccess) << v.mpName;
            EXPECT_STREQ(text.c_str(), v.mpName);
        }
    }
}

TEST(EnumWrapper, EveryWrapperRefusesUnknownNamesAndValuesWithoutChange) {
    for (const WrapperCase& c : Wrappers()) {
        SCOPED_TRACE(c.mpTypeName);
        const MetaClassDescription* d = c.mpGetDescription();
        const std::string first = c.mValues.front().mpName;
        std::string lower = first, upper = first;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::vector<std::string> unknown = {"",
                                            " " + first,
                                            first + " ",
                                            first + "x",
                                            first.substr(0, first.size() - 1),
                                            std::to_string(c.mValues.front().mValue)};
        if (lower != first) unknown.push_back(lower);
        if (upper != first) unknown.push_back(upper);
        for (const std::string& name : unknown) {
            int32_t value = 12345;
            String text(name.c_str());
            EXPECT_EQ(Perform(value, d, eMetaOpFromString, &text), eMetaOpResultFailure)
                << '"' << name << '"';
            EXPECT_EQ(value, 12345) << '"' << name << '"';
        }

        int32_t value = UnnamedValue(c);
        String text("previous");
        EXPECT_EQ(Perform(value, d, eMetaOpToString, &text), eMetaOpResultFailure) << value;
        EXPECT_STREQ(text.c_str(), "previous");
    }
}

TEST(EnumWrapper, EveryWrapperListsItsValuesFromLastDeclaredToFirst) {
    for (const WrapperCase& c : Wrappers()) {
        SCOPED_TRACE(c.mpTypeName);
        const MetaClassDescription* d = c.mpGetDescription();
        ASSERT_NE(d->mpFirstMember, nullptr);
        std::vector<std::string> walked;
        for (const MetaEnumDescription* v = d->mpFirstMember->mpValues; v != nullptr; v = v->mpNext) {
            walked.push_back(v->mpName);
        }
        std::vector<std::string> expected;
        for (auto it = c.mValues.rbegin(); it != c.mValues.rend(); ++it) expected.push_back(it->mpName);
        EXPECT_EQ(walked, expected);
    }
}

TEST(EnumWrapper, EveryWrapperHasTheGoldenLayout) {
    for (const WrapperCase& c : Wrappers()) {
        LayoutRow row = EnumWrapperLayout(c.mpTypeName, c.mpGetDescription, {});
        row.mMembers[0].mValues.assign(c.mValues.rbegin(), c.mValues.rend());
        EXPECT_TRUE(CheckLayout(row));
        const MetaClassDescription* d = c.mpGetDescription();
        EXPECT_TRUE(d->IsDerivedFrom(LayoutOf<EnumBase>()));
        EXPECT_EQ(d->mClassSize, 4u);
    }
}

TEST(EnumWrapper, EveryWrapperComparesAndConvertsFromInt32) {
    for (const WrapperCase& c : Wrappers()) {
        SCOPED_TRACE(c.mpTypeName);
        const MetaClassDescription* d = c.mpGetDescription();
        int32_t a = 2, b = 2;
        Meta::EquivalenceInfo same{false, &b};
        EXPECT_EQ(Perform(a, d, eMetaOpEquivalence, &same), eMetaOpResultSuccess);
        EXPECT_TRUE(same.mbEqual);
        b = 3;
        Meta::EquivalenceInfo differ{true, &b};
        EXPECT_EQ(Perform(a, d, eMetaOpEquivalence, &differ), eMetaOpResultSuccess);
        EXPECT_FALSE(differ.mbEqual);

        // Any int32 is taken, named or not; ToString then fails on an unnamed one.
        int32_t source = UnnamedValue(c);
        int32_t value = c.mValues.front().mValue;
        Meta::ConvertFromInfo info{&source, GetMetaClassDescription_int32()};
        EXPECT_EQ(Perform(value, d, eMetaOpConvertFrom, &info), eMetaOpResultSuccess);
        EXPECT_EQ(value, source);
        String text("kept");
        EXPECT_EQ(Perform(value, d, eMetaOpToString, &text), eMetaOpResultFailure);
        EXPECT_STREQ(text.c_str(), "kept");
    }
}

TEST(EnumWrapper, ConversionFromATypeTheDefaultsDoNotKnowFailsUnchanged) {
    float source = 1.0f;
    int32_t value = 2;
    Meta::ConvertFromInfo info{&source, GetMetaClassDescription_float()};
    EXPECT_EQ(Perform(value, LayoutOf<EnumTextOrientationType>(), eMetaOpConvertFrom, &info),
              eMetaOpResultFailure);
    EXPECT_EQ(value, 2);
}

TEST(EnumWrapper, EveryWrapperIsMadeAndCopiedThroughItsDescription) {
    for (const WrapperCase& c : Wrappers()) {
        SCOPED_TRACE(c.mpTypeName);
        const MetaClassDescription* d = c.mpGetDescription();
        void* made = d->New();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(*static_cast<int32_t*>(made), 0);
        int32_t source = c.mValues.back().mValue, copy = 99;
        d->CopyConstruct(&copy, &source);
        EXPECT_EQ(copy, source);
        d->Delete(made);
    }
}

TEST(EnumWrapper, ConversionFromTextAlignmentIsTheDefaultConversions) {
    const struct {
        int32_t mAlignment;
        int32_t mHorizontal;
        int32_t mVertical;
    } kCases[] = {{1, 1, 0}, {2, 2, 0}, {4, 3, 0}, {8, 0, 1}, {16, 0, 2}, {32, 0, 3}, {9, 0, 0}};
    for (const auto& c : kCases) {
        TextAlignmentType source;
        source.mAlignmentType = c.mAlignment;
        Meta::ConvertFromInfo info{&source, LayoutOf<TextAlignmentType>()};
        EnumHTextAlignmentType horizontal;
        horizontal.mVal = 7;
        EXPECT_EQ(PerformMetaOperation(&horizontal, eMetaOpConvertFrom, nullptr, &info),
                  eMetaOpResultSuccess);
        EXPECT_EQ(horizontal.mVal, c.mHorizontal) << c.mAlignment;
        EnumVTextAlignmentType vertical;
        vertical.mVal = 7;
        EXPECT_EQ(PerformMetaOperation(&vertical, eMetaOpConvertFrom, nullptr, &info), eMetaOpResultSuccess);
        EXPECT_EQ(vertical.mVal, c.mVertical) << c.mAlignment;
    }
}

TEST(EnumWrapper, EveryWrapperRegistersTheSameWayAfterAShutdown) {
    for (const WrapperCase& c : Wrappers()) c.mpGetDescription();
    MetaClassDescription::Shutdown();
    for (const WrapperCase& c : Wrappers()) {
        LayoutRow row = EnumWrapperLayout(c.mpTypeName, c.mpGetDescription, {});
        row.mMembers[0].mValues.assign(c.mValues.rbegin(), c.mValues.rend());
        EXPECT_TRUE(CheckLayout(row));
    }
    EXPECT_TRUE(CheckLayout({"EnumBase", &LayoutOf<EnumBase>, 0x21, nullptr, {}, {}}));
}

TEST(EnumWrapper, ConversionFromANullInt32Fails) {
    int32_t value = 2;
    Meta::ConvertFromInfo info{nullptr, GetMetaClassDescription_int32()};
    EXPECT_EQ(Perform(value, LayoutOf<EnumTextOrientationType>(), eMetaOpConvertFrom, &info),
              eMetaOpResultFailure);
    EXPECT_EQ(value, 2);
}

}  // namespace
