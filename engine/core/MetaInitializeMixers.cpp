// The animation mixer and computed value creation of start-up: the installers of the value kinds (step 1
// of Meta::Initialize) and the mixer creation of each resource handle type (step 3 of Meta::Initialize2),
// which need the complete types.

#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"
#include "acting/PhonemeKeyAnimation.h"
#include "acting/PhonemeTable.h"
#include "acting/StyleGuide.h"
#include "acting/StyleGuideRef.h"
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
#include "reflection/properties/PropertySet.h"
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
#include "sound/SoundEventName.h"
#include "sound/SoundEventSnapshotData.h"
#include "sound/SoundReverbDefinition.h"
#include "sound/VoiceData.h"

void MetaStartup::InstallAnimMixerCreation() {
    Meta::MetaCreateAnimMixer_InitializeIntrinsics();
    Meta::InstallCreateAnimMixer<PhonemeKey>(MetaClassDescription_Typed<PhonemeKey>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<LocationInfo>(MetaClassDescription_Typed<LocationInfo>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<AnimOrChore>(MetaClassDescription_Typed<AnimOrChore>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<SkeletonPose>(MetaClassDescription_Typed<SkeletonPose>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<SoundEventName<0>>(MetaClassDescription_Typed<SoundEventName<0>>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<SoundEventName<1>>(MetaClassDescription_Typed<SoundEventName<1>>::GetMetaClassDescription());
    Meta::InstallCreateAnimMixer<SoundEventName<2>>(MetaClassDescription_Typed<SoundEventName<2>>::GetMetaClassDescription());
}

void MetaStartup::InstallComputedValueCreation() {
    Meta::MetaCreateComputedValue_InitializeIntrinsics();
    Meta::InstallCreateComputedValue<PhonemeKey>(MetaClassDescription_Typed<PhonemeKey>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<LocationInfo>(MetaClassDescription_Typed<LocationInfo>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<AnimOrChore>(MetaClassDescription_Typed<AnimOrChore>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<SoundEventName<0>>(MetaClassDescription_Typed<SoundEventName<0>>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<SoundEventName<1>>(MetaClassDescription_Typed<SoundEventName<1>>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<SoundEventName<2>>(MetaClassDescription_Typed<SoundEventName<2>>::GetMetaClassDescription());
}

VH_DEFINE_HANDLE_ANIM_MIXER(ActorAgentMapper)
VH_DEFINE_HANDLE_ANIM_MIXER(AgentMap)
VH_DEFINE_HANDLE_ANIM_MIXER(Animation)
VH_DEFINE_HANDLE_ANIM_MIXER(AnimOrChore)
VH_DEFINE_HANDLE_ANIM_MIXER(AudioData)
VH_DEFINE_HANDLE_ANIM_MIXER(BlendMode)
VH_DEFINE_HANDLE_ANIM_MIXER(Chore)
VH_DEFINE_HANDLE_ANIM_MIXER(SoundEventData)
VH_DEFINE_HANDLE_ANIM_MIXER(SoundEventSnapshotData)
VH_DEFINE_HANDLE_ANIM_MIXER(EventStorage)
VH_DEFINE_HANDLE_ANIM_MIXER(InputMapper)
VH_DEFINE_HANDLE_ANIM_MIXER(LanguageDatabase)
VH_DEFINE_HANDLE_ANIM_MIXER(LanguageResource)
VH_DEFINE_HANDLE_ANIM_MIXER(LocomotionDB)
VH_DEFINE_HANDLE_ANIM_MIXER(PreloadPackage::RuntimeDataDialog)
VH_DEFINE_HANDLE_ANIM_MIXER(PreloadPackage::RuntimeDataScene)
VH_DEFINE_HANDLE_ANIM_MIXER(PropertySet)
VH_DEFINE_HANDLE_ANIM_MIXER(ResourceBundle)
VH_DEFINE_HANDLE_ANIM_MIXER(ResourceGroupInfo)
VH_DEFINE_HANDLE_ANIM_MIXER(Rule)
VH_DEFINE_HANDLE_ANIM_MIXER(Rules)
VH_DEFINE_HANDLE_ANIM_MIXER(Dlg)
VH_DEFINE_HANDLE_ANIM_MIXER(SaveGame)
VH_DEFINE_HANDLE_ANIM_MIXER(Scene)
VH_DEFINE_HANDLE_ANIM_MIXER(SoundEventBankDummy)
VH_DEFINE_HANDLE_ANIM_MIXER(TransitionMap)
VH_DEFINE_HANDLE_ANIM_MIXER(ZqOverlayData)
VH_DEFINE_HANDLE_ANIM_MIXER(Skeleton)
VH_DEFINE_HANDLE_ANIM_MIXER(WalkBoxes)
VH_DEFINE_HANDLE_ANIM_MIXER(SoundData)
VH_DEFINE_HANDLE_ANIM_MIXER(PhonemeTable)
VH_DEFINE_HANDLE_ANIM_MIXER(SoundAmbience::AmbienceDefinition)
VH_DEFINE_HANDLE_ANIM_MIXER(SoundReverbDefinition)
VH_DEFINE_HANDLE_ANIM_MIXER(SoundBusSnapshot::Snapshot)
VH_DEFINE_HANDLE_ANIM_MIXER(SoundBusSnapshot::SnapshotSuite)
VH_DEFINE_HANDLE_ANIM_MIXER(StyleGuide)
VH_DEFINE_HANDLE_ANIM_MIXER(StyleGuideRef)
VH_DEFINE_HANDLE_ANIM_MIXER(ZqTexture)
VH_DEFINE_HANDLE_ANIM_MIXER(VoiceData)

