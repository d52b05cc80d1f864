// The keyframed value of script enumerations, compiled once. A ScriptEnum key starts as the empty text and
// settles an undecided tangent by its interpolation flag, as the default row of KeyframedValueRow says.
#include "script/ScriptEnumKeyframedValue.h"

#include "animation/CompressedKeys.h"
#include "animation/SingleValue.h"
#include "reflection/MetaStartupRegistration.h"

template class KeyframedValue<ScriptEnum>;

// The compressed-key and single-value tracks of script enumerations: the nearer key of a segment.
template class CompressedKeys<ScriptEnum>;
template class SingleValue<ScriptEnum>;

// The start-up list of value tracks (core/MetaInitializeValues.cpp) registers these through the stored names.
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<ScriptEnum>)
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<ScriptEnum>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<ScriptEnum>)
