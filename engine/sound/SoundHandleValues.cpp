#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "reflection/MetaStartupRegistration.h"
#include "sound/SoundAmbience.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundReverbDefinition.h"

// The sound resources whose handles animations switch over time: the keyframed, compressed and single value
// tracks of each handle type, in the order the start-up list names them.
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<Handle<SoundReverbDefinition>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<Handle<SoundReverbDefinition>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<Handle<SoundReverbDefinition>>)
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<Handle<SoundBusSnapshot::Snapshot>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<Handle<SoundBusSnapshot::Snapshot>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<Handle<SoundBusSnapshot::Snapshot>>)
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<Handle<SoundBusSnapshot::SnapshotSuite>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<Handle<SoundBusSnapshot::SnapshotSuite>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<Handle<SoundBusSnapshot::SnapshotSuite>>)
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<Handle<SoundAmbience::AmbienceDefinition>>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<Handle<SoundAmbience::AmbienceDefinition>>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<Handle<SoundAmbience::AmbienceDefinition>>)
