// The value tracks of vertex samples that the start-up lists name, registered beside their value type.
#include "mesh/ZqVertexSampleTracks.h"

#include "animation/CompressedKeys.h"
#include "animation/SingleValue.h"
#include "reflection/MetaStartupRegistration.h"

VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<ZqPositionSample>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<ZqPositionSample>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<ZqPositionSample>)
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<ZqNormalSample>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<ZqNormalSample>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<ZqNormalSample>)
