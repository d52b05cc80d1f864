// The animation mixer and computed value creation of start-up: the installers of the value kinds (step 1
// of Meta::Initialize) and the mixer creation of each resource handle type (step 3 of Meta::Initialize2),
// which need the complete types.

#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"
#include "acting/PhonemeKeyAnimation.h"
#include "acting/PhonemeTable.h"
#include "acting/StyleGuide.h"
#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/LocomotionDB.h"
#include "animation/ResourceGroupInfo.h"
#include "animation/AnimOrChore.h"
#include "chore/AnimOrChoreMixer.h"
#include "chore/Chore.h"
#include "chore/TransitionMap.h"
#include "core/MetaInitialize.h"
#include "eventlog/EventStorage.h"
#include "gamelogic/Rule.h"
#include "gamelogic/Rules.h"
#include "dialog/Dlg.h"
#include "input/InputMapper.h"
#include "localization/LanguageDatabase.h"
#include "localization/LanguageResource.h"
#include "particles/BlendMode.h"
#include "particles/ParticleProperties.h"
#include "particles/ParticleSprite.h"
#include "reflection/properties/PropertySet.h"
#include "render/LightProbeData.h"
#include "render/ZqOverlayData.h"
#include "render/ZqTexture.h"
#include "resource/preload/PreloadPackage.h"
#include "resource/ResourceBundle.h"
#include "resource/SaveGame.h"
#include "scene/LocationInfoAnimation.h"
#include "scene/Scene.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonPose.h"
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

void MetaStartup::InstallAnimMixerCreation() {
    Meta::MetaCreateAnimMixer_InitializeIntrinsics();
    Meta::InstallCreateAnimMixer<PhonemeKey>(MetaClassDescription_Typed<PhonemeKey>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<LocationInfo>(MetaClassDescription_Typed<LocationInfo>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<AnimOrChore>(MetaClassDescription_Typed<AnimOrChore>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<SkeletonPose>(MetaClassDescription_Typed<SkeletonPose>::GetMetaClassDescription());
}

void MetaStartup::InstallComputedValueCreation() {
    Meta::MetaCreateComputedValue_InitializeIntrinsics();
    Meta::InstallCreateComputedValue<PhonemeKey>(MetaClassDescription_Typed<PhonemeKey>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<LocationInfo>(MetaClassDescription_Typed<LocationInfo>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<AnimOrChore>(MetaClassDescription_Typed<AnimOrChore>::GetMetaClassDescription());
}

#define VH_HANDLE_MIXER(X)                                  \
    template <>                                             \
    void MetaStartup::InstallHandleAnimMixer<X>() {         \
        MetaOperations<Handle<X>>::Install();               \
    }

VH_HANDLE_MIXER(ActorAgentMapper)
VH_HANDLE_MIXER(AgentMap)
VH_HANDLE_MIXER(Animation)
VH_HANDLE_MIXER(AnimOrChore)
VH_HANDLE_MIXER(AudioData)
VH_HANDLE_MIXER(BlendMode)
VH_HANDLE_MIXER(Chore)
VH_HANDLE_MIXER(SoundEventData)
VH_HANDLE_MIXER(SoundEventSnapshotData)
VH_HANDLE_MIXER(EventStorage)
VH_HANDLE_MIXER(InputMapper)
VH_HANDLE_MIXER(LanguageDatabase)
VH_HANDLE_MIXER(LanguageResource)
VH_HANDLE_MIXER(LocomotionDB)
VH_HANDLE_MIXER(PreloadPackage::RuntimeDataDialog)
VH_HANDLE_MIXER(PreloadPackage::RuntimeDataScene)
VH_HANDLE_MIXER(PropertySet)
VH_HANDLE_MIXER(ResourceBundle)
VH_HANDLE_MIXER(ResourceGroupInfo)
VH_HANDLE_MIXER(Rule)
VH_HANDLE_MIXER(Rules)
VH_HANDLE_MIXER(Dlg)
VH_HANDLE_MIXER(SaveGame)
VH_HANDLE_MIXER(Scene)
VH_HANDLE_MIXER(SoundEventBankDummy)
VH_HANDLE_MIXER(TransitionMap)
VH_HANDLE_MIXER(ZqOverlayData)
VH_HANDLE_MIXER(Skeleton)
VH_HANDLE_MIXER(WalkBoxes)
VH_HANDLE_MIXER(SoundData)
VH_HANDLE_MIXER(LightProbeData)
VH_HANDLE_MIXER(ParticleProperties)
VH_HANDLE_MIXER(ParticleSprite)
VH_HANDLE_MIXER(PhonemeTable)
VH_HANDLE_MIXER(SoundAmbience::AmbienceDefinition)
VH_HANDLE_MIXER(SoundReverbDefinition)
VH_HANDLE_MIXER(SoundBusSnapshot::Snapshot)
VH_HANDLE_MIXER(SoundBusSnapshot::SnapshotSuite)
VH_HANDLE_MIXER(StyleGuide)
VH_HANDLE_MIXER(StyleGuideRef)
VH_HANDLE_MIXER(ZqTexture)
VH_HANDLE_MIXER(VoiceData)

#undef VH_HANDLE_MIXER
