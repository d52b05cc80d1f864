#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"
#include "acting/PhonemeTable.h"
#include "acting/StyleGuide.h"
#include "acting/StyleGuideMapper.h"
#include "acting/StyleGuideRef.h"
#include "animation/Animation.h"
#include "animation/AnimOrChore.h"
#include "animation/LocomotionDB.h"
#include "animation/ResourceGroupInfo.h"
#include "eventlog/EventStorage.h"
#include "font/Font.h"
#include "gamelogic/Rule.h"
#include "gamelogic/Rules.h"
#include "input/InputMapper.h"
#include "LayoutTable.h"
#include "legacydialog/DialogResource.h"
#include "localization/LanguageDatabase.h"
#include "mesh/D3DMesh.h"
#include "mesh/LightProbeData.h"
#include "particles/BlendMode.h"
#include "particles/runtime/ParticleProperties.h"
#include "particles/runtime/ParticleSprite.h"
#include "reflection/MetaOperations.h"
#include "render/ZqTexture.h"
#include "resource/HandleBase.h"
#include "resource/preload/PreloadPackage.h"
#include "resource/ResourceBundle.h"
#include "resource/SaveGame.h"
#include "skeleton/WalkBoxes.h"
#include "sound/AudioData.h"
#include "sound/SoundAmbience.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundData.h"
#include "sound/SoundEventBankDummy.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventSnapshotData.h"
#include "sound/SoundReverbDefinition.h"
#include "sound/VoiceData.h"

// The golden layouts of the typed handles, the locking animation handle and the sound event data.

namespace {

// One resource type T: the name of Handle<T>, both accessors and T's extension.
struct TypedHandleCase {
    const char* mpHandleName;
    MetaClassDescription* (*mpHandle)();
    MetaClassDescription* (*mpTarget)();
    const char* mpTargetExtension;
};

template <class T>
constexpr TypedHandleCase Case(const char* handleName, const char* extension) {
    return {handleName, &LayoutOf<Handle<T>>, &LayoutOf<T>, extension};
}

const TypedHandleCase kTypedHandles[] = {
    Case<ActorAgentMapper>("Handle<ActorAgentMapper>", "aam"),
    Case<AgentMap>("Handle<AgentMap>", "amap"),
    Case<AnimOrChore>("Handle<AnimOrChore>", nullptr),
    Case<AudioData>("Handle<AudioData>", nullptr),
    Case<BlendMode>("Handle<BlendMode>", nullptr),
    Case<SoundEventData>("Handle<SoundEventData>", nullptr),
    Case<SoundEventSnapshotData>("Handle<SoundEventSnapshotData>", nullptr),
    Case<EventStorage>("Handle<EventStorage>", "estore"),
    Case<InputMapper>("Handle<InputMapper>", "imap"),
    Case<LanguageDatabase>("Handle<LanguageDatabase>", "langdb"),
    Case<LocomotionDB>("Handle<LocomotionDB>", "ldb"),
    Case<PreloadPackage::RuntimeDataDialog>("Handle<PreloadPackage::RuntimeDataDialog>", "preloadpackagertd"),
    Case<PreloadPackage::RuntimeDataScene>("Handle<PreloadPackage::RuntimeDataScene>", "preloadpackagerts"),
    Case<ResourceBundle>("Handle<ResourceBundle>", "bundle"),
    Case<ResourceGroupInfo>("Handle<ResourceGroupInfo>", nullptr),
    Case<Rule>("Handle<Rule>", nullptr),
    Case<Rules>("Handle<Rules>", "rules"),
    Case<SaveGame>("Handle<SaveGame>", "save"),
    Case<SoundEventBankDummy>("Handle<SoundEventBankDummy>", "bank"),
    Case<WalkBoxes>("Handle<WalkBoxes>", "wbox"),
    // The resource types that have only their descriptions so far.
    Case<SoundData>("Handle<SoundData>", "wav"),
    Case<D3DMesh>("Handle<D3DMesh>", "d3dmesh"),
    Case<DialogResource>("Handle<DialogResource>", "dlg"),
    Case<Font>("Handle<Font>", "font"),
    Case<LightProbeData>("Handle<LightProbeData>", "probe"),
    Case<ParticleProperties>("Handle<ParticleProperties>", "particle"),
    Case<ParticleSprite>("Handle<ParticleSprite>", "sprite"),
    Case<PhonemeTable>("Handle<PhonemeTable>", "ptable"),
    Case<SoundAmbience::AmbienceDefinition>("Handle<SoundAmbience::AmbienceDefinition>", "ambience"),
    Case<SoundReverbDefinition>("Handle<SoundReverbDefinition>", "reverb"),
    Case<SoundBusSnapshot::Snapshot>("Handle<SoundBusSnapshot::Snapshot>", "bussnapshot"),
    Case<SoundBusSnapshot::SnapshotSuite>("Handle<SoundBusSnapshot::SnapshotSuite>", "snapshotsuite"),
    Case<StyleGuide>("Handle<StyleGuide>", "style"),
    Case<StyleGuideRef>("Handle<StyleGuideRef>", nullptr),
    Case<ZqTexture>("Handle<ZqTexture>", "d3dtx"),
    Case<VoiceData>("Handle<VoiceData>", nullptr),
};

// Installation order: each installed operation goes to the head of the list.
std::vector<int> InstalledOrder(const MetaClassDescription* d) {
    std::vector<int> ids;
    for (const MetaOperationDescription* op = d->mpOperations; op != nullptr; op = op->mpNext)
        ids.insert(ids.begin(), op->mId);
    return ids;
}

const std::vector<int> kTypedHandleOperations = {
    eMetaOpSerializeAsync,         eMetaOpObjectState,   eMetaOpEquivalence,
    eMetaOpConvertFrom,            eMetaOpLoadDependentResources, eMetaOpGetObjectName,
    eMetaOpCreateComputedValue,    eMetaOpFromString,    eMetaOpPreloadDependantResources};

TEST(TypedHandleLayout, EveryTypedHandleHasTheSharedLayout) {
    for (const TypedHandleCase& c : kTypedHandles) {
        SCOPED_TRACE(c.mpHandleName);
        const MetaClassDescription* d = c.mpHandle();
        // The engine's start-up (which another test of this program may have run) installs CreateAnimMixer
        // on the handle types last; the description itself installs the shared list.
        std::vector<int> expected = kTypedHandleOperations;
        if (InstalledOrder(d).size() == expected.size() + 1) expected.push_back(eMetaOpCreateAnimMixer);
        const LayoutRow row{c.mpHandleName,
                            c.mpHandle,
                            0x20004,
                            nullptr,
                            {{"Baseclass_HandleBase", "HandleBase", eMemberFlagBaseClass}},
                            expected};
        EXPECT_TRUE(CheckLayout(row));
        EXPECT_EQ(InstalledOrder(d), expected);
        EXPECT_EQ(d->mClassSize, sizeof(void*));
        ASSERT_NE(d->mpFirstMember, nullptr);
        EXPECT_EQ(d->mpFirstMember->mOffset, 0);

        const MetaClassDescription* target = c.mpTarget();
        if (c.mpTargetExtension == nullptr)
            EXPECT_EQ(target->mpExtension, nullptr);
        else
            EXPECT_STREQ(target->mpExtension, c.mpTargetExtension);
    }
}

// Resource types that were stand-ins once: their members in stored order and their own operations.
TEST(TypedHandleLayout, StandInsCarryTheirExtensionsAndClassFlags) {
    const LayoutRow styleRows[] = {
        {"DialogResource", &LayoutOf<DialogResource>, 0, "dlg",
         {{"miNextDialogID", "int32"},
          {"miNextBranchID", "int32"},
          {"miNextItemID", "int32"},
          {"miNextExchangeID", "int32"},
          {"miNextLineID", "int32"},
          {"miNextTextID", "int32"},
          {"miNextChoreID", "int32"},
          {"mDialogs", "DArray<int>"},
          {"mSoloItems", "DArray<int>"},
          {"mTexts", "DArray<int>"},
          {"mProjectID", "int32"},
          {"mResourcePath", "String"},
          {"mTaskID", "uint32"}},
         {eMetaOpOpenEditor, eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpSetObjectName}},
        {"StyleGuide", &LayoutOf<StyleGuide>, 0, "style",
         {{"Baseclass_UID::Generator", "UID::Generator", eMemberFlagBaseClass},
          {"Baseclass_ActingOverridablePropOwner", "ActingOverridablePropOwner", eMemberFlagBaseClass},
          {"mDefPaletteClassID", "int32"},
          {"mbGeneratesLookAts", "bool"},
          {"mPaletteClassPtrs", "DCArray<Ptr<ActingPaletteClass>>", eMemberFlagNotSerialized},
          {"mFlags", "Flags"},
          {"mPaletteClasses", "DCArray<ActingPaletteClass>", 0x20},
          {"mDefPaletteClassIndex", "int32", 0x20}},
         {eMetaOpLoadDependentResources, eMetaOpSerializeAsync, eMetaOpSerializeMain}},
        {"StyleGuideRef", &LayoutOf<StyleGuideRef>, 0, nullptr,
         {{"mhStyleGuide", "Handle<StyleGuide>"},
          {"mPaletteClassUID", "int32"},
          {"mPaletteClassGroupUID", "int32"},
          {"mOverridden", "bool", 0x20},
          {"mPaletteClassIndex", "int32", 0x20},
          {"mPalettesUsed", "DArray<bool>", 0x20}},
         {eMetaOpAddToPanel, eMetaOpSerializeAsync}},
        {"StyleGuideMapper", &LayoutOf<StyleGuideMapper>, 0, "sgm",
         {{"mStyleGuideMap", "Map<Handle<StyleGuide>,Handle<StyleGuide>,std::less<Handle<StyleGuide>>>"}},
         {eMetaOpSerializeAsync}},
    };
    for (const LayoutRow& row : styleRows) EXPECT_TRUE(CheckLayout(row));

    // The texture, once a stand-in, keeps the extension and flags its files are found by.
    const MetaClassDescription* texture = LayoutOf<ZqTexture>();
    EXPECT_STREQ(texture->mpExtension, "d3dtx");
    EXPECT_EQ(texture->mClassFlags & 0x200000u, 0x200000u);
    // The phoneme table, once a stand-in, registers its members and operations.
    EXPECT_TRUE(CheckLayout({"PhonemeTable", &LayoutOf<PhonemeTable>, 0, "ptable",
                             {{"mName", "String", 0x20}, {"mContributionScaler", "float"},
                              {"mAnimations", "Map<Symbol,PhonemeTable::PhonemeEntry,std::less<Symbol>>"}},
                             {eMetaOpSerializeAsync, eMetaOpSetObjectName, eMetaOpPreloadDependantResources,
                              eMetaOpLoadDependentResources}}));
    // The light-probe data registers its members and its own stored-form operations.
    EXPECT_TRUE(CheckLayout({"LightProbeData", &LayoutOf<LightProbeData>, 0, "probe",
                             {{"mName", "String"}, {"mVersion", "int32"}, {"mTetrahedraCount", "int32"},
                              {"mProbeCount", "int32"}},
                             {eMetaOpSerializeAsync, eMetaOpSetObjectName}}));
    // The font: its members in stored order (mIsDistanceField after the pages), its glyph record, rectangle and
    // glyph table under the names stored fonts give them, and its creation parameters.
    const LayoutRow fontRows[] = {
        {"Font", &LayoutOf<Font>, 0x200000, "font",
         {{"mName", "String"}, {"mbUnicode", "bool"}, {"mHeight", "float"}, {"mBase", "float"},
          {"mWiiScale", "float"}, {"mFontScale", "float"},
          {"mGlyphInfo", "Map<unsigned long,Font::GlyphInfo,std::less<unsigned long>>"},
          {"mTexturePages", "DCArray<ZqTexture>"}, {"mIsDistanceField", "bool"}},
         {eMetaOpSerializeAsync, eMetaOpAddToCache, eMetaOpDestroy, eMetaOpGetEstimatedVramUsage}},
        {"Font::GlyphInfo", &LayoutOf<Font::GlyphInfo>, 0, nullptr,
         {{"mTexturePage", "int32"}, {"mChannel", "int32"}, {"mGlyph", "TRect<float>"}, {"mWidth", "float"},
          {"mHeight", "float"}, {"mXOffset", "float"}, {"mYOffset", "float"}, {"mXAdvance", "float"}},
         {}},
        {"TRect<float>", &LayoutOf<TRect<float>>, 0x2, nullptr,
         {{"left", "float"}, {"right", "float"}, {"top", "float"}, {"bottom", "float"}}, {}},
        {"Font::FontCreateParam", &LayoutOf<Font::FontCreateParam>, 0, nullptr,
         {{"faceName", "String", 0x20}, {"pointSize", "int32"}, {"weight", "int32", 0x20},
          {"outlineThickness", "int32"}, {"bUnfiltered", "bool"}, {"bSuperSampling", "bool"}},
         {}},
    };
    for (const LayoutRow& row : fontRows) EXPECT_TRUE(CheckLayout(row));
    const MetaClassDescription* glyphs = LayoutOf<Font::GlyphMap>();
    EXPECT_EQ(glyphs->mHash, 0x63EA9D46465510F6ull);  // as stored fonts name it
    EXPECT_EQ(glyphs->mClassFlags & eClassFlagContainer, uint32_t(eClassFlagContainer));
    // The particle resources: their stored members in stored order and their own stored-form operations.
    const LayoutRow particleRows[] = {
        {"ParticleProperties", &LayoutOf<ParticleProperties>, 0x200000, "particle",
         {{"mName", "String"}, {"mTextureFlags", "Flags"}, {"mTextureCount", "int32"},
          {"mAnimations", "DCArray<ParticleProperties::Animation>"}},
         {eMetaOpSetObjectName, eMetaOpSerializeAsync, eMetaOpSerializeMain}},
        {"ParticleSprite", &LayoutOf<ParticleSprite>, 0, "sprite",
         {{"mName", "String"}, {"mhTexture", "SArray<Handle<ZqTexture>,1>"}, {"mTextureX", "int32"},
          {"mTextureY", "int32"}, {"mSpriteSize", "Vector2"}, {"mBlendMode", "BlendMode"},
          {"mAnimations", "DCArray<ParticleSprite::Animation>"}},
         {eMetaOpSetObjectName, eMetaOpSerializeAsync}},
    };
    for (const LayoutRow& row : particleRows) EXPECT_TRUE(CheckLayout(row));
    // So does the mesh.
    const MetaClassDescription* mesh = LayoutOf<D3DMesh>();
    EXPECT_STREQ(mesh->mpExtension, "d3dmesh");
    EXPECT_EQ(mesh->mClassFlags & 0x200000u, 0x200000u);
}

// The sound resources whose handles existed before their classes: their members, flags and operations.
TEST(TypedHandleLayout, SoundResourcesCarryTheirMembersExtensionsAndOperations) {
    const LayoutRow rows[] = {
        {"SoundData", &LayoutOf<SoundData>, 0x2000000, "wav", {},
         {eMetaOpAddToChoreInst, eMetaOpGetLength, eMetaOpLoadDependentResources, eMetaOpLoad,
          eMetaOpGetDefaultFadeTime, eMetaOpGetVersion, eMetaOpAddToCache}},
        {"SoundEventSnapshotData", &LayoutOf<SoundEventSnapshotData>, 0x3000000, nullptr, {},
         {eMetaOpAddToChore, eMetaOpAddToChoreInst, eMetaOpGetLength, eMetaOpLoad, eMetaOpGetDefaultFadeTime,
          eMetaOpAddToCache}},
        {"SoundEventBankDummy", &LayoutOf<SoundEventBankDummy>, 0x6000000, "bank", {}, {eMetaOpLoad, eMetaOpGetVersion}},
        {"SoundAmbience::AmbienceDefinition", &LayoutOf<SoundAmbience::AmbienceDefinition>, 0, "ambience",
         {{"mEvents", "DCArray<SoundAmbience::EventContext>"}}, {}},
        {"SoundReverbDefinition", &LayoutOf<SoundReverbDefinition>, 0, "reverb",
         {{"mbEnabled", "bool"}, {"mfRoomEffectLevel", "float"}, {"mfRoomEffectLevelHighFrequency", "float"},
          {"mfRoomEffectLevelLowFrequency", "float"}, {"mfDecayTime", "float"}, {"mfDecayHighFrequencyRatio", "float"},
          {"mfReflections", "float"}, {"mfReflectionsDelay", "float"}, {"mfReverb", "float"},
          {"mfReverbDelay", "float"}, {"mfHighFrequencyReference", "float"}, {"mfLowFrequencyReference", "float"},
          {"mfDiffusion", "float"}, {"mfDensity", "float"}},
         {eMetaOpSetObjectName}},
        {"SoundBusSnapshot::Snapshot", &LayoutOf<SoundBusSnapshot::Snapshot>, 0, "bussnapshot",
         {{"mfFadeTime", "float"}, {"mBusVolumes", "Map<Symbol,float,std::less<Symbol>>"}}, {eMetaOpSetObjectName}},
        {"SoundBusSnapshot::SnapshotSuite", &LayoutOf<SoundBusSnapshot::SnapshotSuite>, 0, "snapshotsuite",
         {{"mSnapshotMap", "Map<Symbol,Handle<SoundBusSnapshot::Snapshot>,std::less<Symbol>>"}}, {eMetaOpSetObjectName}},
        {"VoiceData", &LayoutOf<VoiceData>, 0, nullptr,
         {{"mbEncrypted", "bool"}, {"mLength", "float"}, {"mAllPacketsSize", "int32"}, {"mPacketSamples", "int32"},
          {"mSampleRate", "int32"}, {"mMode", "int32"}, {"mPacketPositions", "DArray<int>"}},
         {eMetaOpSerializeAsync, eMetaOpAddToCache, eMetaOpWriteback}},
    };
    for (const LayoutRow& row : rows) EXPECT_TRUE(CheckLayout(row));
}

TEST(TypedHandleLayout, LockingAnimationHandleAndSoundEventData) {
    EXPECT_TRUE(CheckLayout({"HandleLock<Animation>", &LayoutOf<HandleLock<Animation>>, 0x4, nullptr, {},
                             {eMetaOpSerializeAsync, eMetaOpObjectState, eMetaOpFromString, eMetaOpEquivalence,
                              eMetaOpConvertFrom}}));
    EXPECT_EQ(InstalledOrder(LayoutOf<HandleLock<Animation>>()),
              (std::vector<int>{eMetaOpSerializeAsync, eMetaOpObjectState, eMetaOpFromString, eMetaOpEquivalence,
                                eMetaOpConvertFrom}));

    const std::vector<int> soundOps = {eMetaOpLoad,         eMetaOpGetLength,      eMetaOpAddToCache,
                                       eMetaOpAddToChore,   eMetaOpAddToChoreInst, eMetaOpGetDefaultFadeTime};
    EXPECT_TRUE(CheckLayout({"SoundEventData", &LayoutOf<SoundEventData>, 0x03000000, nullptr, {}, soundOps}));
    EXPECT_EQ(InstalledOrder(LayoutOf<SoundEventData>()), soundOps);
    EXPECT_STREQ(LayoutOf<Animation>()->mpExtension, "anm");
}

// The animation resource: its reflected members (the value list is kept out of the generic stored form) and
// the operations its registration installs.
TEST(TypedHandleLayout, AnimationResource) {
    EXPECT_TRUE(CheckLayout({"Animation",
                             &LayoutOf<Animation>,
                             0,
                             "anm",
                             {{"mVersion", "int32"},
                              {"mFlags", "Flags"},
                              {"mName", "Symbol"},
                              {"mLength", "float"},
                              {"mAdditiveMask", "float"},
                              {"mValues", "DCArray<Ptr<AnimationValueInterfaceBase>>", eMemberFlagNotSerialized},
                              {"mToolProps", "ToolProps", 0x20u | eMemberFlagNoObjectState}},
                             {eMetaOpAddToChoreInst, eMetaOpGetLength, eMetaOpObjectState, eMetaOpSetObjectName,
                              eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpAddToCache}}));
}

}  // namespace
