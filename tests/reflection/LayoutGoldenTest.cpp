#include <gtest/gtest.h>

#include <string>

#include "LayoutTable.h"
#include "acting/PhonemeKey.h"
#include "chore/AutoActStatus.h"
#include "chore/ClipResourceFilter.h"
#include "chore/PerAgentClipResourceFilter.h"
#include "foundation/DateStamp.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/services/StringFilter.h"
#include "gamelogic/MovieCaptureInfo.h"
#include "mesh/LightType.h"
#include "reflection/EnumBase.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourceGroups.h"
#include "font/TextAlignment.h"
#include "scene/AfterEffect.h"
#include "scene/Agent.h"
#include "scene/LocationInfo.h"
#include "skeleton/PathSegment.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"

// The golden layouts of registered types other than the enumeration wrappers (those are checked from
// the wrapper table in EnumWrapperTest.cpp).

namespace {

// The key tree of property sets has no accessor of its own: it is the type of the set's member mKeyMap.
MetaClassDescription* PropertySetKeyMapLayout() {
    const MetaClassDescription* set = LayoutOf<PropertySet>();
    for (MetaMemberDescription* m = set->mpFirstMember; m != nullptr; m = m->mpNextMember)
        if (std::string(m->mpName) == "mKeyMap") return m->mpMemberType;
    return nullptr;
}

const LayoutRow kRows[] = {
    {"EnumBase", &LayoutOf<EnumBase>, 0x21, nullptr, {}, {}},
    {"TextAlignmentType",
     &LayoutOf<TextAlignmentType>,
     0,
     nullptr,
     {{"mAlignmentType",
       "int32",
       eMemberFlagEnum,
       {{"Bottom", 32},
        {"Middle", 16},
        {"Top", 8},
        {"Right Justified", 4},
        {"Centered", 2},
        {"Left Justified", 1},
        {"None", 0}}}},
     {eMetaOpAddToPanel, eMetaOpFromString}},
    {"LightType",
     &LayoutOf<LightType>,
     0,
     nullptr,
     {{"mLightType",
       "int32",
       eMemberFlagEnum,
       {{"Lightmap Specular", 10},
        {"Directional scene shadows", 9},
        {"Local Ambient Falloff", 8},
        {"Point Light Simple", 7},
        {"Gobo Color", 6},
        {"Gobo Shadows", 5},
        {"Point shadows", 4},
        {"Directional shadows", 3},
        {"Local Ambient Light", 2},
        {"Point Light", 1},
        {"Directional", 0}}}},
     {eMetaOpFromString}},
    {"AutoActStatus",
     &LayoutOf<AutoActStatus>,
     0,
     nullptr,
     {{"m_Status", "int32", eMemberFlagEnum}},
     {eMetaOpConvertFrom}},
    {"MovieCaptureInfo",
     &LayoutOf<MovieCaptureInfo>,
     0,
     nullptr,
     {{"mFPS", "int32"}, {"mCType", "MovieCaptureInfo::EnumCompressorType"}},
     {eMetaOpAddToPanel}},
    {"ColorHDR",
     &LayoutOf<ColorHDR>,
     eClassFlagNoBlock,
     nullptr,
     {{"r", "float"}, {"g", "float"}, {"b", "float"}, {"intensity", "float"}},
     {eMetaOpToString, eMetaOpFromString, eMetaOpEquivalence}},
    {"DateStamp",
     &LayoutOf<DateStamp>,
     0,
     nullptr,
     {{"mSec", "uint8"},
      {"mMin", "uint8"},
      {"mHour", "uint8"},
      {"mMday", "uint8"},
      {"mMon", "uint8"},
      {"mYear", "uint8"},
      {"mWday", "uint8"},
      {"mYday", "uint16"},
      {"mIsdst", "uint8"}},
     {}},
    {"Matrix4", &LayoutOf<Matrix4>, eClassFlagNoBlock, nullptr, {}, {eMetaOpSerializeAsync}},
    {"LocationInfo",
     &LayoutOf<LocationInfo>,
     0,
     nullptr,
     {{"mAttachmentAgent", "String", 0x1000}, {"mAttachmentNode", "Symbol"}, {"mInitialLocalTransform", "Transform"}},
     {}},
    {"Agent",
     &LayoutOf<Agent>,
     0,
     nullptr,
     {{"mName", "String"},
      {"mNameSymbol", "Symbol"},
      {"mpNode", "Ptr<PtrBase>"},
      {"mpScene", "Ptr<PtrBase>"},
      {"mhAgentProps", "Handle<PropertySet>"},
      {"mAgentTransientProps", "PropertySet"},
      {"mhRuntimeProps", "Handle<PropertySet>"},
      {"mbHidden", "bool"},
      {"mbReferenced", "bool"},
      {"mScriptLockCount", "int32"}},
     {eMetaOpScriptLock, eMetaOpScriptUnlock, eMetaOpGetObjectName}},
    {"AfterEffect", &LayoutOf<AfterEffect>, 0, nullptr, {{"mSelectable", "bool"}}, {}},
    {"PhonemeKey",
     &LayoutOf<PhonemeKey>,
     0,
     nullptr,
     {{"mPhoneme", "Symbol"},
      {"mFadeInTime", "float"},
      {"mHoldTime", "float"},
      {"mFadeOutTime", "float"},
      {"mTargetContribution", "float"}},
     {eMetaOpToString, eMetaOpSerializeAsync, eMetaOpFromString, eMetaOpEquivalence}},
    {"ClipResourceFilter",
     &LayoutOf<ClipResourceFilter>,
     0,
     nullptr,
     {{"mResources", "Set<Symbol,std::less<Symbol>>"}, {"mbExclusiveMode", "bool"}},
     {}},
    {"PerAgentClipResourceFilter",
     &LayoutOf<PerAgentClipResourceFilter>,
     0,
     nullptr,
     {{"mIncludedAgents", "Map<String,ClipResourceFilter,StringCompareCaseInsensitive>"},
      {"mExcludedAgents", "Set<String,StringCompareCaseInsensitive>"},
      {"mbExclusiveMode", "bool"}},
     {eMetaOpConvertFrom}},
    {"ResourceGroups",
     &LayoutOf<ResourceGroups>,
     0x20,
     nullptr,
     {{"mGroups", "Map<String,float,std::less<String>>"}},
     {eMetaOpAddToPanel}},
    {"StringFilter",
     &LayoutOf<StringFilter>,
     0,
     nullptr,
     {{"mFilterStrings", "Set<String,std::less<String>>"}},
     {}},
    {"PropertySet",
     &LayoutOf<PropertySet>,
     0,
     "prop",
     {{"mPropVersion", "int32"},
      {"mPropertyFlags", "Flags"},
      {"mKeyMap", "IntrusiveSet<Symbol,PropertySet::KeyInfo,TagPropertyKeyInfoSet,less<Symbol>>", eMemberFlagNotSerialized}},
     {eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpSetObjectName, eMetaOpAddToCache, eMetaOpRemoveFromCache,
      eMetaOpLoad, eMetaOpSave, eMetaOpCopy, eMetaOpDelete, eMetaOpPreloadDependantResources}},
    {"PropertySet::KeyInfo",
     &LayoutOf<PropertySet::KeyInfo>,
     0,
     nullptr,
     {{"mKeyName", "Symbol"}, {"mFlags", "Flags", eMemberFlagNotSerialized}, {"mValue", "PropertyValue"}},
     {eMetaOpObjectState}},
    {"IntrusiveSet<Symbol,PropertySet::KeyInfo,TagPropertyKeyInfoSet,less<Symbol>>",
     &PropertySetKeyMapLayout,
     eClassFlagNotSerialized,
     nullptr,
     {},
     {eMetaOpObjectState}},
    {"PropertyValue", &LayoutOf<PropertyValue>, 0, nullptr, {}, {}},
    // The containers these types hold.
    {"Map<String,ClipResourceFilter,StringCompareCaseInsensitive>",
     &LayoutOf<Map<String, ClipResourceFilter, StringCompareCaseInsensitive>>,
     eClassFlagContainer,
     nullptr,
     {{"Baseclass_ContainerInterface", "ContainerInterface", eMemberFlagBaseClass}},
     {eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpObjectState, eMetaOpEquivalence}},
    {"Map<String,float,std::less<String>>",
     &LayoutOf<Map<String, float>>,
     eClassFlagContainer,
     nullptr,
     {{"Baseclass_ContainerInterface", "ContainerInterface", eMemberFlagBaseClass}},
     {eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpObjectState, eMetaOpEquivalence}},
    {"Set<String,StringCompareCaseInsensitive>",
     &LayoutOf<Set<String, StringCompareCaseInsensitive>>,
     eClassFlagContainer,
     nullptr,
     {{"Baseclass_ContainerInterface", "ContainerInterface", eMemberFlagBaseClass}},
     {eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpEquivalence}},
    {"Set<String,std::less<String>>",
     &LayoutOf<Set<String>>,
     eClassFlagContainer,
     nullptr,
     {{"Baseclass_ContainerInterface", "ContainerInterface", eMemberFlagBaseClass}},
     {eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpEquivalence}},
    // Walking: the segment base, both segments, the path and the walk boxes with their records.
    {"PathBase", &LayoutOf<PathBase>, 0x100000, nullptr, {}, {}},
    {"PathSegment",
     &LayoutOf<PathSegment>,
     0,
     nullptr,
     {{"Baseclass_PathBase", "PathBase", eMemberFlagBaseClass},
      {"mStart", "Vector3"},
      {"mEnd", "Vector3"},
      {"mStartNodeId", "uint32"},
      {"mEndNodeId", "uint32"}},
     {eMetaOpSerializeAsync}},
    {"HermiteCurvePathSegment",
     &LayoutOf<HermiteCurvePathSegment>,
     0,
     nullptr,
     {{"Baseclass_PathBase", "PathBase", eMemberFlagBaseClass},
      {"mStart", "Vector3"},
      {"mEnd", "Vector3"},
      {"mStartDir", "Vector3"},
      {"mEndDir", "Vector3"},
      {"mStartNodeId", "uint32"},
      {"mEndNodeId", "uint32"}},
     {eMetaOpSerializeAsync}},
    {"WalkPath",
     &LayoutOf<WalkPath>,
     0,
     nullptr,
     {{"mhBoxes", "Handle<WalkBoxes>"}, {"mRequestedDestination", "Vector3"}, {"mTriangles", "Set<int,std::less<int>>"}},
     {eMetaOpSerializeAsync}},
    {"WalkBoxes",
     &LayoutOf<WalkBoxes>,
     0,
     "wbox",
     {{"mTris", "DCArray<WalkBoxes::Tri>"}, {"mVerts", "DCArray<WalkBoxes::Vert>"}},
     {eMetaOpSerializeAsync, eMetaOpSetObjectName}},
    {"WalkBoxes::Tri",
     &LayoutOf<WalkBoxes::Tri>,
     0,
     nullptr,
     {{"mFootstepMaterial", "SoundFootsteps::EnumMaterial"}, {"mFlags", "Flags"}, {"mVerts", "SArray<int,3>"}},
     {}},
    {"WalkBoxes::Vert", &LayoutOf<WalkBoxes::Vert>, 0, nullptr, {{"mFlags", "Flags"}, {"mPos", "Vector3"}}, {}},
};

TEST(LayoutGolden, RegisteredTypesMatchTheirGoldenRows) {
    for (const LayoutRow& row : kRows) EXPECT_TRUE(CheckLayout(row));
}

TEST(LayoutGolden, ADifferenceIsNamedInTheFailure) {
    LayoutRow row = kRows[1];
    row.mClassFlags = 0x2;
    row.mMembers[0].mFlags = 0;
    row.mMembers[0].mValues.pop_back();
    row.mOperationIds = {eMetaOpFromString};
    const ::testing::AssertionResult result = CheckLayout(row);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("class flags are 0x0, expected 0x2"), std::string::npos) << message;
    EXPECT_NE(message.find("member mAlignmentType: flags are 0x40, expected 0x0"), std::string::npos)
        << message;
    EXPECT_NE(message.find("unexpected value #6 \"None\" = 0"), std::string::npos) << message;
    EXPECT_NE(message.find("operations are {4, 10}, expected {10}"), std::string::npos) << message;
}

}  // namespace
