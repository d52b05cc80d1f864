#include "core/MetaInitialize.h"

#include "acting/ActingOverridablePropOwner.h"
#include "acting/CompressedPhonemeKeys.h"
#include "acting/PhonemeKey.h"
#include "acting/PhonemeTable.h"
#include "acting/StyleGuide.h"
#include "acting/StyleGuideRef.h"
#include "animation/AnimationMixer.h"
#include "animation/CompressedQuaternionKeys2.h"
#include "animation/CompressedTransformKeys.h"
#include "animation/ComputedValue.h"
#include "animation/HandleComputedValue.h"
#include "animation/EnumeTangentModes.h"
#include "animation/SingleValues.h"
#include "chore/AutoActStatus.h"
#include "chore/Chore.h"
#include "chore/ChoreHandleKeys.h"
#include "chore/ClipResourceFilter.h"
#include "chore/PerAgentClipResourceFilter.h"
#include "containers/BitSetBase.h"
#include "containers/Map.h"
#include "core/EngineSteps.h"
#include "core/GameWindow.h"
#include "dialog/Dlg.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgNodeCancelChoices.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeChore.h"
#include "dialog/DlgNodeConditional.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/DlgNodeParallel.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/DlgNodeSequence.h"
#include "dialog/DlgObjectProps.h"
#include "dialog/LanguageLookupMap.h"
#include "dialog/DlgObjID.h"
#include "eventlog/EventStorage.h"
#include "foundation/DateStamp.h"
#include "foundation/math/Color.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Vector.h"
#include "foundation/services/StringFilter.h"
#include "foundation/text/Symbol.h"
#include "foundation/UID.h"
#include "gamelogic/IdleSettings.h"
#include "gamelogic/LogicGroup.h"
#include "gamelogic/MovieCaptureInfo.h"
#include "gamelogic/NavCam.h"
#include "input/InputMapper.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"
#include "localization/LanguageResProxy.h"
#include "particles/ParticleEnums.h"
#include "reflection/FilterArea.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaStartupRegistration.h"
#include "render/ZqRenderStateBlock.h"
#include "render/ZqTexture.h"
#include "resource/HandleRegistration.h"
#include "resource/preload/PreloadPackage.h"
#include "resource/ResourceGroups.h"
#include "scene/DepthOfField.h"
#include "scene/EnumTonemapType.h"
#include "scene/LocationInfo.h"
#include "scene/PathBlockingValue.h"
#include "scene/ProceduralEyes.h"
#include "scene/ProceduralLookAt.h"
#include "scene/Scene.h"
#include "skeleton/CompressedSkeletonPoseKeys.h"
#include "skeleton/PathSegment.h"
#include "skeleton/SkeletonInstance.h"
#include "skeleton/SkeletonPoseValue.h"
#include "skeleton/WalkPath.h"
#include "sound/SoundAmbience.h"
#include "sound/SoundBankWaveMap.h"
#include "sound/SoundBusSystem.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundData.h"
#include "sound/SoundEventBankDummy.h"
#include "sound/SoundEventName.h"
#include "sound/SoundReverbDefinition.h"
#include "sound/SoundReverbPreset.h"
#include "sound/VoiceData.h"
#include "sound/modules/FootSteps.h"
#include "sound/modules/Footsteps2.h"
#include "walking/WalkAnimator.h"

// The types of the lists whose folders stand above this one: each defines its registration in its own
// description file (VH_DEFINE_STARTUP_REGISTRATION or VH_DEFINE_HANDLE_REGISTRATION).
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"DialogItem::EnumPlaybackMode"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedVertexNormalKeys"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CompressedVertexPositionKeys"}>();
template <>
MetaClassDescription* MetaStartupRegistration<
    MetaName{"KeyframedValue<ZqVertexBufferSample<ZqNormalSampleData,ZqHeapAllocator>>"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"InverseKinematics"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"DlgNodeInstanceSequence::ElemInstanceData"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"DlgNodeInstanceParallel::ElemInstanceData"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"InverseKinematicsAttach"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"Font::FontCreateParam"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"FontTool::EnumLanguageSet"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"EnumRenderMaskTest"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"CameraFacingTypes"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"ZTestFunction"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"EnumRenderMaskWrite"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"EnumHTextAlignmentType"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"EnumVTextAlignmentType"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"EnumZqMaterialLightModelType"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"EnumZqMaterialNormalSpaceType"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"ZqMaterialData"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"ZqMaterialSwizzleParams"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"ZqMaterialTextureImport"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"EnumTextOrientationType"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"LightType"}>();
template <>
MetaClassDescription* MetaStartupRegistration<MetaName{"TextAlignmentType"}>();

// The resource types, each registered with its handle in its own description file. (The nested preload
// types need their class, whose header is included above.)
class ActorAgentMapper;
class AgentMap;
class Animation;
class AnimOrChore;
class AudioData;
class BlendMode;
class Chore;
class SoundEventData;
class SoundEventSnapshotData;
class EventStorage;
class InputMapper;
class LanguageDatabase;
class LanguageResource;
class LocomotionDB;
class PropertySet;
class ResourceBundle;
class ResourceGroupInfo;
class Rule;
class Rules;
class Dlg;
class SaveGame;
class SoundEventBankDummy;
class TransitionMap;
class Skeleton;
class WalkBoxes;
class ZqOverlayData;
template <>
MetaClassDescription* RegisterTypeAndHandle<ActorAgentMapper>();
template <>
MetaClassDescription* RegisterTypeAndHandle<AgentMap>();
template <>
MetaClassDescription* RegisterTypeAndHandle<Animation>();
template <>
MetaClassDescription* RegisterTypeAndHandle<AnimOrChore>();
template <>
MetaClassDescription* RegisterTypeAndHandle<AudioData>();
template <>
MetaClassDescription* RegisterTypeAndHandle<BlendMode>();
template <>
MetaClassDescription* RegisterTypeAndHandle<Chore>();
template <>
MetaClassDescription* RegisterTypeAndHandle<TransitionMap>();
template <>
MetaClassDescription* RegisterTypeAndHandle<SoundEventData>();
template <>
MetaClassDescription* RegisterTypeAndHandle<SoundEventSnapshotData>();
template <>
MetaClassDescription* RegisterTypeAndHandle<EventStorage>();
template <>
MetaClassDescription* RegisterTypeAndHandle<InputMapper>();
template <>
MetaClassDescription* RegisterTypeAndHandle<LanguageDatabase>();
template <>
MetaClassDescription* RegisterTypeAndHandle<LanguageResource>();
template <>
MetaClassDescription* RegisterTypeAndHandle<LocomotionDB>();
template <>
MetaClassDescription* RegisterTypeAndHandle<PreloadPackage::RuntimeDataDialog>();
template <>
MetaClassDescription* RegisterTypeAndHandle<PreloadPackage::RuntimeDataScene>();
template <>
MetaClassDescription* RegisterTypeAndHandle<PropertySet>();
template <>
MetaClassDescription* RegisterTypeAndHandle<ResourceBundle>();
template <>
MetaClassDescription* RegisterTypeAndHandle<ResourceGroupInfo>();
template <>
MetaClassDescription* RegisterTypeAndHandle<Rule>();
template <>
MetaClassDescription* RegisterTypeAndHandle<Rules>();
template <>
MetaClassDescription* RegisterTypeAndHandle<Dlg>();
template <>
MetaClassDescription* RegisterTypeAndHandle<Scene>();
template <>
MetaClassDescription* RegisterTypeAndHandle<SaveGame>();
template <>
MetaClassDescription* RegisterTypeAndHandle<SoundEventBankDummy>();
template <>
MetaClassDescription* RegisterTypeAndHandle<ZqOverlayData>();
template <>
MetaClassDescription* RegisterTypeAndHandle<Skeleton>();
template <>
MetaClassDescription* RegisterTypeAndHandle<WalkBoxes>();
template <>
MetaClassDescription* RegisterTypeAndHandle<SoundData>();
template <>
MetaClassDescription* RegisterTypeAndHandle<PhonemeTable>();
template <>
MetaClassDescription* RegisterTypeAndHandle<SoundAmbience::AmbienceDefinition>();
template <>
MetaClassDescription* RegisterTypeAndHandle<SoundReverbDefinition>();
template <>
MetaClassDescription* RegisterTypeAndHandle<SoundBusSnapshot::Snapshot>();
template <>
MetaClassDescription* RegisterTypeAndHandle<SoundBusSnapshot::SnapshotSuite>();
template <>
MetaClassDescription* RegisterTypeAndHandle<StyleGuide>();
template <>
MetaClassDescription* RegisterTypeAndHandle<StyleGuideRef>();
template <>
MetaClassDescription* RegisterTypeAndHandle<ZqTexture>();
template <>
MetaClassDescription* RegisterTypeAndHandle<VoiceData>();
// The resource types of the folders above this one (mesh, particles/runtime, font, legacydialog), which also
// install their handles' animation mixers (MetaStartup::InstallHandleAnimMixer).
class D3DMesh;
template <>
MetaClassDescription* RegisterTypeAndHandle<D3DMesh>();
template <>
void MetaStartup::InstallHandleAnimMixer<D3DMesh>();
class LightProbeData;
template <>
MetaClassDescription* RegisterTypeAndHandle<LightProbeData>();
template <>
void MetaStartup::InstallHandleAnimMixer<LightProbeData>();
class DialogResource;
template <>
MetaClassDescription* RegisterTypeAndHandle<DialogResource>();
template <>
void MetaStartup::InstallHandleAnimMixer<DialogResource>();
class Font;
template <>
MetaClassDescription* RegisterTypeAndHandle<Font>();
template <>
void MetaStartup::InstallHandleAnimMixer<Font>();
class ParticleProperties;
template <>
MetaClassDescription* RegisterTypeAndHandle<ParticleProperties>();
template <>
void MetaStartup::InstallHandleAnimMixer<ParticleProperties>();
class ParticleSprite;
template <>
MetaClassDescription* RegisterTypeAndHandle<ParticleSprite>();
template <>
void MetaStartup::InstallHandleAnimMixer<ParticleSprite>();

namespace {

// Step 1: the intrinsic operation installers. The animation mixer and computed value installers come with
// their subsystems.
const MetaStartupInstallerRow kInstallers[] = {
    {"Meta::MetaSerialize_InitializeIntrinsicsAsync", &Meta::MetaSerialize_InitializeIntrinsicsAsync},
    {"Meta::MetaToString_InitializeIntrinsics", &Meta::MetaToString_InitializeIntrinsics},
    {"Meta::MetaFromString_InitializeIntrinsics", &Meta::MetaFromString_InitializeIntrinsics},
    {"Meta::MetaMouseWheel_InitializeIntrinsics", &Meta::MetaMouseWheel_InitializeIntrinsics},
    {"Meta::MetaObjectState_InitializeIntrinsics", &Meta::MetaObjectState_InitializeIntrinsics},
    {"Meta::MetaCreateKeyFramedValue_InitializeIntrinsics", &Meta::MetaCreateKeyFramedValue_InitializeIntrinsics},
    {"Meta::MetaCreateAnimMixer_InitializeIntrinsics", &MetaStartup::InstallAnimMixerCreation},
    {"Meta::MetaAllocHandleObjectInfo_Initialize", &Meta::MetaAllocHandleObjectInfo_Initialize},
    {"Meta::MetaEquivalence_InitializeIntrinsics", &Meta::MetaEquivalence_InitializeIntrinsics},
    {"Meta::MetaInterpolate_InitializeIntrinsics", &Meta::MetaInterpolate_InitializeIntrinsics},
    {"Meta::MetaConvertFrom_InitializeIntrinsics", &Meta::MetaConvertFrom_InitializeIntrinsics},
    {"Meta::MetaComparison_InitializeIntrinsics", &Meta::MetaComparison_InitializeIntrinsics},
    {"Meta::MetaArithmetic_InitializeIntrinsics", &Meta::MetaArithmetic_InitializeIntrinsics},
    {"Meta::MetaCreateComputedValue_InitializeIntrinsics", &MetaStartup::InstallComputedValueCreation},
};

// Step 2: the named types, in order. A type registered already (by an installer, as a member of an
// earlier type, or earlier in the list) costs one flag test.
const MetaStartupRow kTypeList[] = {
    {"ActingOverridablePropOwner", &MetaRegisterAtStartUp<ActingOverridablePropOwner>},
    {"AutoActStatus", &MetaRegisterAtStartUp<AutoActStatus>},
    {"BitSetBase<1>", &MetaRegisterAtStartUp<BitSetBase<1>>},
    {"BitSetBase<2>", &MetaRegisterAtStartUp<BitSetBase<2>>},
    {"BitSetBase<3>", &MetaRegisterAtStartUp<BitSetBase<3>>},
    {"BitSetBase<4>", &MetaRegisterAtStartUp<BitSetBase<4>>},
    {"BitSetBase<5>", &MetaRegisterAtStartUp<BitSetBase<5>>},
    {"BitSetBase<6>", &MetaRegisterAtStartUp<BitSetBase<6>>},
    {"BitSetBase<7>", &MetaRegisterAtStartUp<BitSetBase<7>>},
    {"BitSetBase<8>", &MetaRegisterAtStartUp<BitSetBase<8>>},
    {"BitSetBase<9>", &MetaRegisterAtStartUp<BitSetBase<9>>},
    {"CameraFacingTypes", &MetaStartupRegistration<MetaName{"CameraFacingTypes"}>},
    {"Chore::EnumExtentsMode", &MetaRegisterAtStartUp<Chore::EnumExtentsMode>},
    {"LocationInfo", &MetaRegisterAtStartUp<LocationInfo>},
    {"ClipResourceFilter", &MetaRegisterAtStartUp<ClipResourceFilter>},
    {"Color", &MetaRegisterAtStartUp<Color>},
    {"ColorHDR", &MetaRegisterAtStartUp<ColorHDR>},
    {"CompressedPhonemeKeys", &MetaRegisterAtStartUp<CompressedPhonemeKeys>},
    {"CompressedQuaternionKeys2", &MetaRegisterAtStartUp<CompressedQuaternionKeys2>},
    {"CompressedSkeletonPoseKeys", &MetaRegisterAtStartUp<CompressedSkeletonPoseKeys>},
    {"CompressedTransformKeys", &MetaRegisterAtStartUp<CompressedTransformKeys>},
    {"CompressedVector3Keys2", &MetaRegisterAtStartUp<CompressedVector3Keys2>},
    {"CompressedVertexNormalKeys", &MetaStartupRegistration<MetaName{"CompressedVertexNormalKeys"}>},
    {"CompressedVertexPositionKeys", &MetaStartupRegistration<MetaName{"CompressedVertexPositionKeys"}>},
    {"CompressedPathBlockingValue", &MetaRegisterAtStartUp<CompressedPathBlockingValue>},
    {"DateStamp", &MetaRegisterAtStartUp<DateStamp>},
    {"DialogItem::EnumPlaybackMode", &MetaStartupRegistration<MetaName{"DialogItem::EnumPlaybackMode"}>},
    {"DlgChoice", &MetaRegisterAtStartUp<DlgChoice>},
    {"DlgChoicesChildPre", &MetaRegisterAtStartUp<DlgChoicesChildPre>},
    {"DlgChoicesChildPost", &MetaRegisterAtStartUp<DlgChoicesChildPost>},
    {"DlgConditionalCase", &MetaRegisterAtStartUp<DlgConditionalCase>},
    {"DlgConditionInput", &MetaRegisterAtStartUp<DlgConditionInput>},
    {"DlgConditionRule", &MetaRegisterAtStartUp<DlgConditionRule>},
    {"DlgConditionTime", &MetaRegisterAtStartUp<DlgConditionTime>},
    {"DlgFolderChild", &MetaRegisterAtStartUp<DlgFolderChild>},
    {"DlgNodeChoices", &MetaRegisterAtStartUp<DlgNodeChoices>},
    {"DlgNodeConditional", &MetaRegisterAtStartUp<DlgNodeConditional>},
    {"DlgNodeChore", &MetaRegisterAtStartUp<DlgNodeChore>},
    {"DlgNodeExchange", &MetaRegisterAtStartUp<DlgNodeExchange>},
    {"DlgNodeExit", &MetaRegisterAtStartUp<DlgNodeExit>},
    {"DlgNodeIdle", &MetaRegisterAtStartUp<DlgNodeIdle>},
    {"DlgNodeJump", &MetaRegisterAtStartUp<DlgNodeJump>},
    {"DlgNodeLogic", &MetaRegisterAtStartUp<DlgNodeLogic>},
    {"DlgNodeNotes", &MetaRegisterAtStartUp<DlgNodeNotes>},
    {"DlgObjectProps", &MetaRegisterAtStartUp<DlgObjectProps>},
    {"DlgNodeScript", &MetaRegisterAtStartUp<DlgNodeScript>},
    {"DlgNodeSequence", &MetaRegisterAtStartUp<DlgNodeSequence>},
    {"DlgNodeSequence::Element", &MetaRegisterAtStartUp<DlgNodeSequence::Element>},
    {"DlgNodeParallel", &MetaRegisterAtStartUp<DlgNodeParallel>},
    {"DlgNodeParallel::PElement", &MetaRegisterAtStartUp<DlgNodeParallel::PElement>},
    {"DlgNodeStart", &MetaRegisterAtStartUp<DlgNodeStart>},
    {"DlgNodeText", &MetaRegisterAtStartUp<DlgNodeText>},
    {"DlgNodeWait", &MetaRegisterAtStartUp<DlgNodeWait>},
    {"DlgNodeMarker", &MetaRegisterAtStartUp<DlgNodeMarker>},
    {"DlgNodeStoryBoard", &MetaRegisterAtStartUp<DlgNodeStoryBoard>},
    {"DlgNodeCancelChoices", &MetaRegisterAtStartUp<DlgNodeCancelChoices>},
    {"DlgObjID", &MetaRegisterAtStartUp<DlgObjID>},
    {"Font::FontCreateParam", &MetaStartupRegistration<MetaName{"Font::FontCreateParam"}>},
    {"FontTool::EnumLanguageSet", &MetaStartupRegistration<MetaName{"FontTool::EnumLanguageSet"}>},
    {"LanguageDB", &MetaRegisterAtStartUp<LanguageDB>},
    {"LanguageRes", &MetaRegisterAtStartUp<LanguageRes>},
    {"LanguageResProxy", &MetaRegisterAtStartUp<LanguageResProxy>},
    {"LanguageLookupMap", &MetaRegisterAtStartUp<LanguageLookupMap>},
    {"DlgNodeInstanceSequence::ElemInstanceData", &MetaStartupRegistration<MetaName{"DlgNodeInstanceSequence::ElemInstanceData"}>},
    {"DlgNodeInstanceParallel::ElemInstanceData", &MetaStartupRegistration<MetaName{"DlgNodeInstanceParallel::ElemInstanceData"}>},
    {"EnumDepthOfFieldType", &MetaRegisterAtStartUp<EnumDepthOfFieldType>},
    {"EnumEmitterSpawnShape", &MetaRegisterAtStartUp<EnumEmitterSpawnShape>},
    {"EnumEmitterColorType", &MetaRegisterAtStartUp<EnumEmitterColorType>},
    {"EnumEmitterConstraintType", &MetaRegisterAtStartUp<EnumEmitterConstraintType>},
    {"EnumEmitterSpriteAnimationType", &MetaRegisterAtStartUp<EnumEmitterSpriteAnimationType>},
    {"EnumParticleSortMode", &MetaRegisterAtStartUp<EnumParticleSortMode>},
    {"EnumEmittersEnableType", &MetaRegisterAtStartUp<EnumEmittersEnableType>},
    {"EnumEmitterTriggerEnable", &MetaRegisterAtStartUp<EnumEmitterTriggerEnable>},
    {"EnumeTangentModes", &MetaRegisterAtStartUp<EnumeTangentModes>},
    {"EnumParticleAffectorType", &MetaRegisterAtStartUp<EnumParticleAffectorType>},
    {"EnumPlatformType", &MetaRegisterAtStartUp<EnumPlatformType>},
    {"EnumRenderMaskTest", &MetaStartupRegistration<MetaName{"EnumRenderMaskTest"}>},
    {"EnumRenderMaskWrite", &MetaStartupRegistration<MetaName{"EnumRenderMaskWrite"}>},
    {"EnumHTextAlignmentType", &MetaStartupRegistration<MetaName{"EnumHTextAlignmentType"}>},
    {"EnumVTextAlignmentType", &MetaStartupRegistration<MetaName{"EnumVTextAlignmentType"}>},
    {"EnumZqMaterialLightModelType", &MetaStartupRegistration<MetaName{"EnumZqMaterialLightModelType"}>},
    {"EnumZqMaterialNormalSpaceType", &MetaStartupRegistration<MetaName{"EnumZqMaterialNormalSpaceType"}>},
    {"EnumTextOrientationType", &MetaStartupRegistration<MetaName{"EnumTextOrientationType"}>},
    {"EnumTonemapType", &MetaRegisterAtStartUp<EnumTonemapType>},
    {"EnumParticleGeometryType", &MetaRegisterAtStartUp<EnumParticleGeometryType>},
    {"EventStorage", &MetaRegisterAtStartUp<EventStorage>},
    {"FileName<SoundEventBankDummy>", &MetaRegisterAtStartUp<FileName<SoundEventBankDummy>>},
    {"FilterArea", &MetaRegisterAtStartUp<FilterArea>},
    {"FootSteps::FootstepBank", &MetaRegisterAtStartUp<FootSteps::FootstepBank>},
    {"Footsteps2::FootstepBank", &MetaRegisterAtStartUp<Footsteps2::FootstepBank>},
    {"HermiteCurvePathSegment", &MetaRegisterAtStartUp<HermiteCurvePathSegment>},
    {"IdleSlotDefaults", &MetaRegisterAtStartUp<IdleSlotDefaults>},
    {"InputMapper::EventMapping", &MetaRegisterAtStartUp<InputMapper::EventMapping>},
    {"InverseKinematics", &MetaStartupRegistration<MetaName{"InverseKinematics"}>},
    {"InverseKinematicsAttach", &MetaStartupRegistration<MetaName{"InverseKinematicsAttach"}>},
    {"KeyframedValue<ZqVertexBufferSample<ZqNormalSampleData, ZqHeapAllocator>>",
     &MetaStartupRegistration<MetaName{"KeyframedValue<ZqVertexBufferSample<ZqNormalSampleData,ZqHeapAllocator>>"}>},
    {"KeyframedValue<Handle<Chore>>", &MetaRegisterAtStartUp<KeyframedValue<Handle<Chore>>>},
    {"LightType", &MetaStartupRegistration<MetaName{"LightType"}>},
    {"LogicGroup", &MetaRegisterAtStartUp<LogicGroup>},
    {"Matrix4", &MetaRegisterAtStartUp<Matrix4>},
    {"MovieCaptureInfo", &MetaRegisterAtStartUp<MovieCaptureInfo>},
    {"NavCam::EnumMode", &MetaRegisterAtStartUp<NavCam::EnumMode>},
    {"PathSegment", &MetaRegisterAtStartUp<PathSegment>},
    {"PerAgentClipResourceFilter", &MetaRegisterAtStartUp<PerAgentClipResourceFilter>},
    {"PhonemeKey", &MetaRegisterAtStartUp<PhonemeKey>},
    {"PhonemeTable", &MetaRegisterAtStartUp<PhonemeTable>},
    {"Map<Symbol, PhonemeTable::PhonemeEntry>", &MetaRegisterAtStartUp<Map<Symbol, PhonemeTable::PhonemeEntry>>},
    {"Polar", &MetaRegisterAtStartUp<Polar>},
    {"PreloadPackage::ResourceKey", &MetaRegisterAtStartUp<PreloadPackage::ResourceKey>},
    {"PreloadPackage::ResourceSeenTimes", &MetaRegisterAtStartUp<PreloadPackage::ResourceSeenTimes>},
    {"PreloadPackage::RuntimeDataDialog", &MetaRegisterAtStartUp<PreloadPackage::RuntimeDataDialog>},
    {"PreloadPackage::RuntimeDataScene", &MetaRegisterAtStartUp<PreloadPackage::RuntimeDataScene>},
    {"PreloadPackage::RuntimeDataDialog::DialogResourceInfo", &MetaRegisterAtStartUp<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>},
    {"Procedural_LookAt", &MetaRegisterAtStartUp<Procedural_LookAt>},
    {"Procedural_LookAt::Constraint", &MetaRegisterAtStartUp<Procedural_LookAt::Constraint>},
    {"DCArray<Procedural_LookAt::Constraint>", &MetaRegisterAtStartUp<DCArray<Procedural_LookAt::Constraint>>},
    {"Procedural_LookAt_Value", &MetaRegisterAtStartUp<Procedural_LookAt_Value>},
    {"ProceduralEyes", &MetaRegisterAtStartUp<ProceduralEyes>},
    {"Rect", &MetaRegisterAtStartUp<Rect>},
    {"Map<Symbol, Symbol>", &MetaRegisterAtStartUp<Map<Symbol, Symbol>>},
    {"ResourceGroups", &MetaRegisterAtStartUp<ResourceGroups>},
    {"SingleQuaternionValue", &MetaRegisterAtStartUp<SingleQuaternionValue>},
    {"SingleVector3Value", &MetaRegisterAtStartUp<SingleVector3Value>},
    {"SkeletonPoseValue", &MetaRegisterAtStartUp<SkeletonPoseValue>},
    {"SoundAmbience::AmbienceDefinition", &MetaRegisterAtStartUp<SoundAmbience::AmbienceDefinition>},
    {"SoundReverbPreset", &MetaRegisterAtStartUp<SoundReverbPreset>},
    {"SoundBusSystem::BusDescription", &MetaRegisterAtStartUp<SoundBusSystem::BusDescription>},
    {"SoundBusSystem::BusHolder", &MetaRegisterAtStartUp<SoundBusSystem::BusHolder>},
    {"SoundReverbDefinition", &MetaRegisterAtStartUp<SoundReverbDefinition>},
    {"SoundBusSnapshot::Snapshot", &MetaRegisterAtStartUp<SoundBusSnapshot::Snapshot>},
    {"SoundBusSnapshot::SnapshotSuite", &MetaRegisterAtStartUp<SoundBusSnapshot::SnapshotSuite>},
    {"SoundBankWaveMap", &MetaRegisterAtStartUp<SoundBankWaveMap>},
    {"SoundEventBankMap", &MetaRegisterAtStartUp<SoundEventBankMap>},
    {"SoundEventName<2>", &MetaRegisterAtStartUp<SoundEventName<2>>},
    {"StringFilter", &MetaRegisterAtStartUp<StringFilter>},
    {"Symbol", &MetaRegisterAtStartUp<Symbol>},
    {"Scene::AgentInfo", &MetaRegisterAtStartUp<Scene::AgentInfo>},
    {"TRange<float>", &MetaRegisterAtStartUp<TRange<float>>},
    {"UID::Generator", &MetaRegisterAtStartUp<UID::Generator>},
    {"UID::Owner", &MetaRegisterAtStartUp<UID::Owner>},
    {"Vector2", &MetaRegisterAtStartUp<Vector2>},
    {"Vector3", &MetaRegisterAtStartUp<Vector3>},
    {"WalkPath", &MetaRegisterAtStartUp<WalkPath>},
    {"ZqMaterialData", &MetaStartupRegistration<MetaName{"ZqMaterialData"}>},
    {"ZqMaterialSwizzleParams", &MetaStartupRegistration<MetaName{"ZqMaterialSwizzleParams"}>},
    {"ZqMaterialTextureImport", &MetaStartupRegistration<MetaName{"ZqMaterialTextureImport"}>},
    {"ZqRenderStateBlock", &MetaRegisterAtStartUp<ZqRenderStateBlock>},
    {"ZqSamplerStateBlock", &MetaRegisterAtStartUp<ZqSamplerStateBlock>},
    {"ZqToonGradientRegion", &MetaRegisterAtStartUp<ZqToonGradientRegion>},
    {"TextAlignmentType", &MetaStartupRegistration<MetaName{"TextAlignmentType"}>},
    {"ZTestFunction", &MetaStartupRegistration<MetaName{"ZTestFunction"}>},
    // Reflected types that stored data and tools name by hash although no listed type holds them: the
    // skeleton instance and its node data, the walk animator (object data of an agent's node) and the
    // computed value of animation handles.
    {"SklNodeData", &MetaRegisterAtStartUp<SklNodeData>},
    {"SkeletonInstance", &MetaRegisterAtStartUp<SkeletonInstance>},
    {"WalkAnimator", &MetaRegisterAtStartUp<WalkAnimator>},
    {"ComputedValueDerived<Handle<Animation>>", &MetaRegisterAtStartUp<ComputedValueDerived<Handle<Animation>>>},
};

#define VH_RESOURCE_ROW(X, registration) \
    {#X, "MetaOperations<Handle<" #X ">>::Install", registration, &MetaStartup::InstallHandleAnimMixer<X>}

// Every resource type X, in order: X, then Handle<X>, then the animation mixer operation of Handle<X>.
const MetaStartupResourceRow kResourceTypes[] = {
    VH_RESOURCE_ROW(ActorAgentMapper, &RegisterTypeAndHandle<ActorAgentMapper>),
    VH_RESOURCE_ROW(AgentMap, &RegisterTypeAndHandle<AgentMap>),
    VH_RESOURCE_ROW(Animation, &RegisterTypeAndHandle<Animation>),
    VH_RESOURCE_ROW(AnimOrChore, &RegisterTypeAndHandle<AnimOrChore>),
    VH_RESOURCE_ROW(AudioData, &RegisterTypeAndHandle<AudioData>),
    VH_RESOURCE_ROW(BlendMode, &RegisterTypeAndHandle<BlendMode>),
    VH_RESOURCE_ROW(SoundData, &RegisterTypeAndHandle<SoundData>),
    VH_RESOURCE_ROW(SoundEventData, &RegisterTypeAndHandle<SoundEventData>),
    VH_RESOURCE_ROW(SoundEventSnapshotData, &RegisterTypeAndHandle<SoundEventSnapshotData>),
    VH_RESOURCE_ROW(Chore, &RegisterTypeAndHandle<Chore>),
    VH_RESOURCE_ROW(D3DMesh, &RegisterTypeAndHandle<D3DMesh>),
    VH_RESOURCE_ROW(DialogResource, &RegisterTypeAndHandle<DialogResource>),
    VH_RESOURCE_ROW(Dlg, &RegisterTypeAndHandle<Dlg>),
    VH_RESOURCE_ROW(EventStorage, &RegisterTypeAndHandle<EventStorage>),
    VH_RESOURCE_ROW(Font, &RegisterTypeAndHandle<Font>),
    VH_RESOURCE_ROW(InputMapper, &RegisterTypeAndHandle<InputMapper>),
    VH_RESOURCE_ROW(LanguageDatabase, &RegisterTypeAndHandle<LanguageDatabase>),
    VH_RESOURCE_ROW(LanguageResource, &RegisterTypeAndHandle<LanguageResource>),
    VH_RESOURCE_ROW(LightProbeData, &RegisterTypeAndHandle<LightProbeData>),
    VH_RESOURCE_ROW(LocomotionDB, &RegisterTypeAndHandle<LocomotionDB>),
    VH_RESOURCE_ROW(ParticleProperties, &RegisterTypeAndHandle<ParticleProperties>),
    VH_RESOURCE_ROW(ParticleSprite, &RegisterTypeAndHandle<ParticleSprite>),
    VH_RESOURCE_ROW(PhonemeTable, &RegisterTypeAndHandle<PhonemeTable>),
    VH_RESOURCE_ROW(PreloadPackage::RuntimeDataDialog, &RegisterTypeAndHandle<PreloadPackage::RuntimeDataDialog>),
    VH_RESOURCE_ROW(PreloadPackage::RuntimeDataScene, &RegisterTypeAndHandle<PreloadPackage::RuntimeDataScene>),
    VH_RESOURCE_ROW(PropertySet, &RegisterTypeAndHandle<PropertySet>),
    VH_RESOURCE_ROW(ResourceBundle, &RegisterTypeAndHandle<ResourceBundle>),
    VH_RESOURCE_ROW(ResourceGroupInfo, &RegisterTypeAndHandle<ResourceGroupInfo>),
    VH_RESOURCE_ROW(Rule, &RegisterTypeAndHandle<Rule>),
    VH_RESOURCE_ROW(Rules, &RegisterTypeAndHandle<Rules>),
    VH_RESOURCE_ROW(SaveGame, &RegisterTypeAndHandle<SaveGame>),
    VH_RESOURCE_ROW(Scene, &RegisterTypeAndHandle<Scene>),
    VH_RESOURCE_ROW(Skeleton, &RegisterTypeAndHandle<Skeleton>),
    VH_RESOURCE_ROW(SoundAmbience::AmbienceDefinition, &RegisterTypeAndHandle<SoundAmbience::AmbienceDefinition>),
    VH_RESOURCE_ROW(SoundReverbDefinition, &RegisterTypeAndHandle<SoundReverbDefinition>),
    VH_RESOURCE_ROW(SoundBusSnapshot::Snapshot, &RegisterTypeAndHandle<SoundBusSnapshot::Snapshot>),
    VH_RESOURCE_ROW(SoundBusSnapshot::SnapshotSuite, &RegisterTypeAndHandle<SoundBusSnapshot::SnapshotSuite>),
    VH_RESOURCE_ROW(SoundEventBankDummy, &RegisterTypeAndHandle<SoundEventBankDummy>),
    VH_RESOURCE_ROW(StyleGuide, &RegisterTypeAndHandle<StyleGuide>),
    VH_RESOURCE_ROW(StyleGuideRef, &RegisterTypeAndHandle<StyleGuideRef>),
    VH_RESOURCE_ROW(ZqOverlayData, &RegisterTypeAndHandle<ZqOverlayData>),
    VH_RESOURCE_ROW(ZqTexture, &RegisterTypeAndHandle<ZqTexture>),
    VH_RESOURCE_ROW(TransitionMap, &RegisterTypeAndHandle<TransitionMap>),
    VH_RESOURCE_ROW(VoiceData, &RegisterTypeAndHandle<VoiceData>),
    VH_RESOURCE_ROW(WalkBoxes, &RegisterTypeAndHandle<WalkBoxes>),
};

#undef VH_RESOURCE_ROW

}  // namespace

void Meta::Initialize() {
    for (const MetaStartupInstallerRow& row : kInstallers) {
        if (row.mpInstall == nullptr) {
            EngineSteps::Hook("Meta::Initialize", "1", row.mpName);
            continue;
        }
        EngineSteps::Built("Meta::Initialize", "1", row.mpName);
        row.mpInstall();
    }
    MetaStartup::Run("Meta::Initialize", "2", kTypeList);
    EngineSteps::Built("Meta::Initialize", "3", "Meta::Initialize2");
    Initialize2();
    EngineSteps::Built("Meta::Initialize", "3", "Meta::Initialize3");
    Initialize3();
    EngineSteps::Built("Meta::Initialize", "3", "Meta::Initialize4");
    Initialize4();
}

void Meta::Initialize2() {
    for (const MetaStartupResourceRow& row : kResourceTypes) {
        if (row.mpRegister == nullptr) {
            EngineSteps::Hook("Meta::Initialize2", "1", row.mpName);
        } else {
            EngineSteps::Built("Meta::Initialize2", "1", row.mpName);
            row.mpRegister();
        }
        if (row.mpInstallMixer == nullptr) {
            EngineSteps::Hook("Meta::Initialize2", "3", row.mpMixerInstallName);
        } else {
            EngineSteps::Built("Meta::Initialize2", "3", row.mpMixerInstallName);
            row.mpInstallMixer();
        }
    }
}

void MetaStartup::Run(const char* section, const char* step, std::span<const MetaStartupRow> rows) {
    for (const MetaStartupRow& row : rows) {
        if (row.mpRegister == nullptr) {
            EngineSteps::Hook(section, step, row.mpName);
            continue;
        }
        EngineSteps::Built(section, step, row.mpName);
        row.mpRegister();
    }
}

std::span<const MetaStartupInstallerRow> MetaStartup::Installers() { return kInstallers; }
std::span<const MetaStartupRow> MetaStartup::TypeList() { return kTypeList; }
std::span<const MetaStartupResourceRow> MetaStartup::ResourceTypes() { return kResourceTypes; }
