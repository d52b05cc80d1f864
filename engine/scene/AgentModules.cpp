#include "scene/AgentModules.h"

#include "animation/Animation.h"
#include "foundation/EngineConstants.h"
#include "reflection/Console.h"
#include "resource/address/ResourceAddress.h"
#include "scene/AfterEffect.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/ProceduralLookAt.h"
#include "scene/Rollover.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "scene/SkeletonAgent.h"
#include "scene/Trigger.h"
#include "sound/SoundData.h"

namespace {

Handle<PropertySet> shSceneProps, shLightProps, shCameraProps, shSelectableProps, shSkeletonProps, shRenderableProps,
    shPathToProps, shVfxGroupProps, shNavCamProps, shTextProps, shText2Props, shRolloverProps, shTriggerProps,
    shDialogProps, shFootstepProps, shFootstep2Props, shWalkAnimatorProps, shStyleProps, shCursorProps,
    shLipSyncProps, shMoviePlayerProps, sh3dSoundProps, shParticleEmitterProps, shParticleAffectorProps,
    shSoundSnapshotProps, shSoundEventEmitterProps, shSoundAmbienceInterfaceProps, shSoundListenerInterfaceProps,
    shSoundMusicInterfaceProps, shSoundReverbInterfaceProps, shSoundSfxInterfaceProps,
    shSoundEventPreloadInterfaceProps, shVoiceSpeakerProps, shViewportProps, shAfterEffectProps, shLightProbeProps;

struct PropsRow {
    Handle<PropertySet>* mpHandle;
    const String* mpName;
};

// The handles in the order they are named.
const PropsRow kPropsRows[AgentModules::kNumModuleProps] = {
    {&shSceneProps, &kScenePropName},
    {&shLightProps, &kLightPropName},
    {&shCameraProps, &kCameraPropName},
    {&shSelectableProps, &kSelectablePropName},
    {&shSkeletonProps, &kSkeletonPropName},
    {&shRenderableProps, &kRenderablePropName},
    {&shPathToProps, &kPathToPropName},
    {&shVfxGroupProps, &kVfxGroupPropName},
    {&shNavCamProps, &kNavCamPropName},
    {&shTextProps, &kTextPropName},
    {&shText2Props, &kText2PropName},
    {&shRolloverProps, &kRolloverPropName},
    {&shTriggerProps, &kTriggerPropName},
    {&shDialogProps, &kDialogPropName},
    {&shFootstepProps, &kFootstepsPropName},
    {&shFootstep2Props, &kFootsteps2PropName},
    {&shWalkAnimatorProps, &kWalkAnimatorPropName},
    {&shStyleProps, &kStylePropName},
    {&shCursorProps, &kCursorPropName},
    {&shLipSyncProps, &kLipSyncPropName},
    {&shMoviePlayerProps, &kMoviePlayerPropName},
    {&sh3dSoundProps, &k3dSoundPropName},
    {&shParticleEmitterProps, &kParticleEmitterPropName},
    {&shParticleAffectorProps, &kParticleAffectorPropName},
    {&shSoundSnapshotProps, &kSoundSnapshotPropName},
    {&shSoundEventEmitterProps, &kSoundEventEmitterPropName},
    {&shSoundAmbienceInterfaceProps, &kSoundAmbienceInterfacePropName},
    {&shSoundListenerInterfaceProps, &kSoundListenerInterfacePropName},
    {&shSoundMusicInterfaceProps, &kSoundMusicInterfacePropName},
    {&shSoundReverbInterfaceProps, &kSoundReverbInterfacePropName},
    {&shSoundSfxInterfaceProps, &kSoundSfxInterfacePropName},
    {&shSoundEventPreloadInterfaceProps, &kSoundEventPreloadInterfacePropName},
    {&shVoiceSpeakerProps, &kVoiceSpeakerPropName},
    {&shViewportProps, &kViewportPropName},
    {&shAfterEffectProps, &kAfterEffectPropName},
    {&shLightProbeProps, &kLightProbePropName},
};

struct SetupRow {
    const char* mpModule;
    Handle<PropertySet>* mpHandle;
    AgentModules::OnSetupAgentFunction mpBuilt;  // null: reached through mpHook, which the module's own floor fills
    const AgentModules::OnSetupAgentFunction* mpHook = nullptr;  // a set-up installed from a higher floor
};

// The set-up order. A module finds on the agent's node exactly the modules of the rows before it.
SetupRow sSetupRows[AgentModules::kNumSetupRows] = {
    {"Scene", &shSceneProps, &Scene::OnSetupAgent},
    {"Light", &shLightProps, nullptr, &AgentModules::spLightSetup},
    {"Camera", &shCameraProps, &Camera::OnSetupAgent},
    {"Selectable", &shSelectableProps, &Selectable::OnSetupAgent},
    {"Skeleton", &shSkeletonProps, &SkeletonAgent::OnSetupAgent},
    {"Renderable", &shRenderableProps, nullptr, &AgentModules::spRenderableSetup},
    {"PathTo", &shPathToProps, nullptr, &AgentModules::spPathToSetup},
    {"VfxGroup", &shVfxGroupProps, nullptr, &AgentModules::spVfxGroupSetup},
    {"NavCam", &shNavCamProps, nullptr, &AgentModules::spNavCamSetup},
    {"Text", &shTextProps, nullptr, &AgentModules::spTextSetup},
    {"Text2", &shText2Props, nullptr, &AgentModules::spText2Setup},
    {"Rollover", &shRolloverProps, &Rollover::OnSetupAgent},
    {"Trigger", &shTriggerProps, &Trigger::OnSetupAgent},
    {"Dialog", &shDialogProps, nullptr, &AgentModules::spDialogSetup},
    {"FootSteps", &shFootstepProps, nullptr, &AgentModules::spFootStepsSetup},
    {"Footsteps2", &shFootstep2Props, nullptr, &AgentModules::spFootsteps2Setup},
    {"WalkAnimator", &shWalkAnimatorProps, nullptr, &AgentModules::spWalkAnimatorSetup},
    {"Style", &shStyleProps, nullptr, &AgentModules::spStyleSetup},
    {"LipSync", &shLipSyncProps, nullptr, &AgentModules::spLipSyncSetup},
    {"LipSync2", &shLipSyncProps, nullptr, &AgentModules::spLipSync2Setup},
    {"MoviePlayer", &shMoviePlayerProps, nullptr, &AgentModules::spMoviePlayerSetup},
    {"Sound3d", &sh3dSoundProps, nullptr, &AgentModules::spSound3dSetup},
    {"ParticleEmitter", &shParticleEmitterProps, nullptr, &AgentModules::spParticleEmitterSetup},
    {"ParticleAffector", &shParticleAffectorProps, nullptr, &AgentModules::spParticleAffectorSetup},
    {"SoundSnapshot", &shSoundSnapshotProps, nullptr, &AgentModules::spSoundSnapshotSetup},
    {"SoundEventEmitter", &shSoundEventEmitterProps, nullptr, &AgentModules::spSoundEventEmitterSetup},
    {"SoundAmbienceInterface", &shSoundAmbienceInterfaceProps, nullptr,
     &AgentModules::spSoundAmbienceInterfaceSetup},
    {"SoundListenerInterface", &shSoundListenerInterfaceProps, nullptr,
     &AgentModules::spSoundListenerInterfaceSetup},
    {"SoundMusicInterface", &shSoundMusicInterfaceProps, nullptr,
     &AgentModules::spSoundMusicInterfaceSetup},
    {"SoundReverbInterface", &shSoundReverbInterfaceProps, nullptr,
     &AgentModules::spSoundReverbInterfaceSetup},
    {"SoundSfxInterface", &shSoundSfxInterfaceProps, nullptr,
     &AgentModules::spSoundSfxInterfaceSetup},
    {"SoundEventPreloadInterface", &shSoundEventPreloadInterfaceProps, nullptr,
     &AgentModules::spSoundEventPreloadInterfaceSetup},
    {"VoiceSpeaker", &shVoiceSpeakerProps, nullptr, &AgentModules::spVoiceSpeakerSetup},
    {"Viewport", &shViewportProps, nullptr, &AgentModules::spViewportSetup},
    {"AfterEffect", &shAfterEffectProps, &AfterEffect::OnSetupAgent},
    {"LightProbe", &shLightProbeProps, nullptr, &AgentModules::spLightProbeSetup},
};
// The built set-up of each row, kept while a test stands in for it.
AgentModules::OnSetupAgentFunction sBuiltSetup[AgentModules::kNumSetupRows] = {};
bool sBuiltSetupSaved = false;
bool sSetupReported[AgentModules::kNumSetupRows] = {};

using WriterFunction = void (*)(const Ptr<ResourceConcreteLocation>&);

// The default playback properties of sound files, written like the other module files.
void WriteSoundDataProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    SoundData::FillDefaultPlaybackProperties(defaults);
    AgentModules::GenerateProps(location, String(SoundData::kSoundDataPropName), defaults);
}

// The animation and transition-map modules have no keys of their own: each file is an empty set, the set
// that a project's agents share keys through.
constexpr char kTransitionMapPropName[] = "module_transitionmap.prop";
void WriteAnimationProps(const Ptr<ResourceConcreteLocation>& location) {
    const PropertySet empty;
    AgentModules::GenerateProps(location, String(Animation::kAnimationPropName), empty);
}
void WriteTransitionMapProps(const Ptr<ResourceConcreteLocation>& location) {
    const PropertySet empty;
    AgentModules::GenerateProps(location, String(kTransitionMapPropName), empty);
}
struct WriterRow {
    const char* mpModule;
    WriterFunction mpBuilt;  // null: reached through mpHook, which the module's own floor fills
    const AgentModules::ModulePropsWriter* mpHook = nullptr;  // a writer installed from a higher floor
};

// The module files, in the order they are written.
const WriterRow kWriterRows[AgentModules::kNumModulePropsWriters] = {
    {"Scene", &Scene::CreateModuleProps},
    {"Light", nullptr, &AgentModules::spLightPropsWriter},
    {"Camera", &Camera::CreateModuleProps},
    {"Selectable", &Selectable::CreateModuleProps},
    {"Renderable", nullptr, &AgentModules::spRenderablePropsWriter},
    {"Text", nullptr, &AgentModules::spTextPropsWriter},
    {"Text2", nullptr, &AgentModules::spText2PropsWriter},
    {"Rollover", &Rollover::CreateModuleProps},
    {"Trigger", &Trigger::CreateModuleProps},
    {"DialogUI", nullptr, &AgentModules::spDialogUIPropsWriter},
    {"Dialog", nullptr, &AgentModules::spDialogPropsWriter},
    {"WalkAnimator", nullptr, &AgentModules::spWalkAnimatorPropsWriter},
    {"PathTo", nullptr, &AgentModules::spPathToPropsWriter},
    {"VfxGroup", nullptr, &AgentModules::spVfxGroupPropsWriter},
    {"NavCam", nullptr, &AgentModules::spNavCamPropsWriter},
    {"FootSteps", nullptr, &AgentModules::spFootStepsPropsWriter},
    {"Footsteps2", nullptr, &AgentModules::spFootsteps2PropsWriter},
    {"Cursor", &Cursor::CreateModuleProps},
    {"Style", nullptr, &AgentModules::spStylePropsWriter},
    {"LipSync", nullptr, &AgentModules::spLipSyncPropsWriter},
    {"LipSync2", nullptr, &AgentModules::spLipSync2PropsWriter},
    {"MoviePlayer", nullptr, &AgentModules::spMoviePlayerPropsWriter},
    {"AfterEffect", &AfterEffect::CreateModuleProps},
    {"Viewport", nullptr, &AgentModules::spViewportPropsWriter},
    {"Animation", &WriteAnimationProps},
    {"Procedural_LookAt", &Procedural_LookAt::CreateModuleProps},
    {"SoundData", &WriteSoundDataProps},
    {"Sound3d", nullptr, &AgentModules::spSound3dPropsWriter},
    {"SoundSnapshot", nullptr, &AgentModules::spSoundSnapshotPropsWriter},
    {"SoundEventEmitter", nullptr, &AgentModules::spSoundEventEmitterPropsWriter},
    {"SoundAmbienceInterface", nullptr,
     &AgentModules::spSoundAmbienceInterfacePropsWriter},
    {"SoundListenerInterface", nullptr,
     &AgentModules::spSoundListenerInterfacePropsWriter},
    {"SoundMusicInterface", nullptr,
     &AgentModules::spSoundMusicInterfacePropsWriter},
    {"SoundReverbInterface", nullptr,
     &AgentModules::spSoundReverbInterfacePropsWriter},
    {"SoundSfxInterface", nullptr,
     &AgentModules::spSoundSfxInterfacePropsWriter},
    {"SoundEventPreloadInterface", nullptr, &AgentModules::spSoundEventPreloadInterfacePropsWriter},
    {"VoiceSpeaker", nullptr, &AgentModules::spVoiceSpeakerPropsWriter},
    {"ParticleEmitter", nullptr, &AgentModules::spParticleEmitterPropsWriter},
    {"ParticleAffector", nullptr, &AgentModules::spParticleAffectorPropsWriter},
    {"InverseKinematics", nullptr, &AgentModules::spInverseKinematicsPropsWriter},
    {"InverseKinematicsAttach", nullptr, &AgentModules::spInverseKinematicsAttachPropsWriter},
    {"TransitionMap", &WriteTransitionMapProps},
    {"LightProbe", nullptr, &AgentModules::spLightProbePropsWriter},
    {"LogicGroup", nullptr, &AgentModules::spLogicGroupPropsWriter},
};
bool sWriterReported[AgentModules::kNumModulePropsWriters] = {};

void ReportOnce(bool& reported, const char* what, const char* module) {
    if (reported) return;
    reported = true;
    Console_Printf("%s of agent module %s: not built\n", what, module);
}

}  // namespace

void InitializeAgentModules() {
    for (const PropsRow& row : kPropsRows) *row.mpHandle = ResourceAddress(*row.mpName);
    if (AgentModules::spLipSync2Initialize != nullptr) AgentModules::spLipSync2Initialize();
}

void ShutdownAgentModules() {
    for (const PropsRow& row : kPropsRows) row.mpHandle->Clear();
}

void SetupAgentModules(Ptr<Agent>& agent) {
    // Only a set-up can free the agent: it is asked after each, not on every row.
    if (!agent) return;
    for (int i = 0; i < AgentModules::kNumSetupRows; ++i) {
        const SetupRow& row = sSetupRows[i];
        AgentModules::OnSetupAgentFunction setup = row.mpBuilt;
        if (setup == nullptr && row.mpHook != nullptr) setup = *row.mpHook;
        if (setup == nullptr) {
            // A module that is not built creates nothing; one whose set the agent has is reported once.
            if (!row.mpHandle->IsEmpty() && AgentModules::AgentWantsModule(agent.get(), *row.mpHandle))
                ReportOnce(sSetupReported[i], "set-up", row.mpModule);
            continue;
        }
        setup(agent, *row.mpHandle);
        if (!agent) return;
    }
}

void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet empty;
    AgentModules::GenerateProps(location, String("module_null.prop"), empty);
    for (int i = 0; i < AgentModules::kNumModulePropsWriters; ++i) {
        const WriterRow& row = kWriterRows[i];
        const WriterFunction writer = row.mpBuilt != nullptr ? row.mpBuilt : row.mpHook != nullptr ? *row.mpHook : nullptr;
        if (writer == nullptr) {
            ReportOnce(sWriterReported[i], "defaults file", row.mpModule);
            continue;
        }
        writer(location);
    }
}

void AgentModules::SetEmptyHandleKey(PropertySet& defaults, const Symbol& key, HandleTypeFunction type) {
    MetaClassDescription* description = type != nullptr ? type() : nullptr;
    if (description == nullptr) return;
    void* empty = description->New();
    if (empty == nullptr) return;
    defaults.SetKeyValueBlind(key, empty, description, true);
    description->Delete(empty);
}

Handle<PropertySet>& AgentModules::GetModuleProps(int index) { return *kPropsRows[index].mpHandle; }
const String& AgentModules::GetModulePropsName(int index) { return *kPropsRows[index].mpName; }
const char* AgentModules::GetSetupRowName(int index) { return sSetupRows[index].mpModule; }

void AgentModules::GenerateProps(const Ptr<ResourceConcreteLocation>& location, const String& fileName,
                                 const PropertySet& defaults) {
    if (spGenerateProps != nullptr) spGenerateProps(location, fileName, defaults);
}

void AgentModules::SetSetupFunction(int index, OnSetupAgentFunction function) {
    if (!sBuiltSetupSaved) {
        for (int i = 0; i < kNumSetupRows; ++i) sBuiltSetup[i] = sSetupRows[i].mpBuilt;
        sBuiltSetupSaved = true;
    }
    sSetupRows[index].mpBuilt = function != nullptr ? function : sBuiltSetup[index];
}

bool AgentModules::AgentWantsModule(Agent* agent, const Handle<PropertySet>& moduleProps) {
    // The empty handle first: a module without a set is asked about for every agent made.
    if (moduleProps.IsEmpty() || agent == nullptr) return false;
    PropertySet* props = agent->GetAgentProps();
    return props != nullptr && props->IsMyParent(moduleProps, true);
}
