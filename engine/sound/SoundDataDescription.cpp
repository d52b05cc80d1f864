#include "sound/SoundData.h"
#include "containers/DCArray.h"
#include "containers/List.h"
#include "containers/Map.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"
#include "resource/HandleRegistration.h"
#include "sound/SoundFootsteps.h"

void SoundData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundData>(d, {.mClassFlags = eClassFlagNoAsyncLoad, .mpExtension = "wav"});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundData)

// The containers of sound data handles that the start-up lists name.
VH_DEFINE_STARTUP_REGISTRATION(DCArray<Handle<SoundData>>)
VH_DEFINE_STARTUP_REGISTRATION(List<Handle<SoundData>>)
// The footstep sounds of each floor material.
using SoundDataFootstepSounds = Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>>;
VH_DEFINE_STARTUP_REGISTRATION(SoundDataFootstepSounds)
