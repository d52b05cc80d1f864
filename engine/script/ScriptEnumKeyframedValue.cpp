// The keyframed value of script enumerations, compiled once. A ScriptEnum key starts as the empty text and
// settles an undecided tangent by its interpolation flag, as the default row of KeyframedValueRow says.
#include "script/ScriptEnumKeyframedValue.h"

template class KeyframedValue<ScriptEnum>;
