// The agents' sound modules join the engine here: their rows of the agent-module tables and, for the three
// modules that play through the shared dirty lists, their slots of the sound system's per-frame update. The
// footstep bank descriptions live here too, so that the start-up's registration of them brings this file
// (and with it every installation below) into any program that registers them.

#include "audio/AudioMainThread.h"
#include "reflection/MetaDescribe.h"
#include "scene/AgentModules.h"
#include "sound/modules/FootSteps.h"
#include "sound/modules/Footsteps2.h"
#include "sound/modules/Sound3d.h"
#include "sound/modules/SoundEventEmitter.h"
#include "sound/modules/SoundEventPreloadInterface.h"
#include "sound/modules/SoundSceneInterfaces.h"
#include "sound/modules/SoundSnapshot.h"
#include "sound/modules/VoiceSpeaker.h"

namespace {

[[maybe_unused]] const bool sSoundModulesInstalled =
    (SoundSystemInternal::MainThread::Context::smGenericModules
         [SoundSystemInternal::MainThread::Context::eGeneric_Sound3d] = &Sound3dInstance::UpdateAllDirty,
     SoundSystemInternal::MainThread::Context::smGenericModules
         [SoundSystemInternal::MainThread::Context::eGeneric_Snapshot] =
             &SoundSnapshotInstance::UpdateAllDirty,
     SoundSystemInternal::MainThread::Context::smGenericModules
         [SoundSystemInternal::MainThread::Context::eGeneric_EventEmitter] =
             &SoundEventEmitterInstance::UpdateAllDirty,
     AgentModules::spFootStepsSetup = &FootSteps::OnSetupAgent,
     AgentModules::spFootStepsPropsWriter = &FootSteps::CreateModuleProps,
     AgentModules::spFootsteps2Setup = &Footsteps2::OnSetupAgent,
     AgentModules::spFootsteps2PropsWriter = &Footsteps2::CreateModuleProps,
     AgentModules::spSound3dSetup = &Sound3d::OnSetupAgent,
     AgentModules::spSound3dPropsWriter = &Sound3d::CreateModuleProps,
     AgentModules::spSoundSnapshotSetup = &SoundSnapshot::OnSetupAgent,
     AgentModules::spSoundSnapshotPropsWriter = &SoundSnapshot::CreateModuleProps,
     AgentModules::spSoundEventEmitterSetup = &SoundEventEmitter::OnSetupAgent,
     AgentModules::spSoundEventEmitterPropsWriter = &SoundEventEmitter::CreateModuleProps,
     AgentModules::spSoundEventPreloadInterfaceSetup = &SoundEventPreloadInterface::OnSetupAgent,
     AgentModules::spSoundEventPreloadInterfacePropsWriter = &SoundEventPreloadInterface::CreateModuleProps,
     AgentModules::spSoundAmbienceInterfaceSetup = &SoundAmbienceInterface::OnSetupAgent,
     AgentModules::spSoundAmbienceInterfacePropsWriter = &SoundAmbienceInterface::CreateModuleProps,
     AgentModules::spSoundListenerInterfaceSetup = &SoundListenerInterface::OnSetupAgent,
     AgentModules::spSoundListenerInterfacePropsWriter = &SoundListenerInterface::CreateModuleProps,
     AgentModules::spSoundMusicInterfaceSetup = &SoundMusicInterface::OnSetupAgent,
     AgentModules::spSoundMusicInterfacePropsWriter = &SoundMusicInterface::CreateModuleProps,
     AgentModules::spSoundReverbInterfaceSetup = &SoundReverbInterface::OnSetupAgent,
     AgentModules::spSoundReverbInterfacePropsWriter = &SoundReverbInterface::CreateModuleProps,
     AgentModules::spSoundSfxInterfaceSetup = &SoundSfxInterface::OnSetupAgent,
     AgentModules::spSoundSfxInterfacePropsWriter = &SoundSfxInterface::CreateModuleProps,
     InstallSceneSoundInterfaces(),
     AgentModules::spVoiceSpeakerSetup = &VoiceSpeaker::OnSetupAgent,
     AgentModules::spVoiceSpeakerPropsWriter = &VoiceSpeaker::CreateModuleProps, true);

}  // namespace

void FootSteps::FootstepBank::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<FootstepBank>(d, {}, META_MEMBER(FootstepBank, mSounds, 0),
                               META_MEMBER(FootstepBank, mMaterialFootsteps, 0));
}

void Footsteps2::FootstepBank::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<FootstepBank>(d, {}, META_MEMBER(FootstepBank, mEventName, 0),
                               META_MEMBER(FootstepBank, mMaterialMap, 0));
}
