// The keyframed value of script enumerations, compiled once. A ScriptEnum key starts as the empty text and
// settles an undecided tangent by its interpolation flag, as the default row of KeyframedValueRow says.
#include "script/ScriptEnumKeyframedValue.h"

#include "animation/CompressedKeys.h"
#include "animation/SingleValue.h"

template class KeyframedValue<ScriptEnum>;

// The compressed-key and single-value tracks of script enumerations: the nearer key of a segment.
template class CompressedKeys<ScriptEnum>;
template class SingleValue<ScriptEnum>;
