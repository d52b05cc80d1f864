#include "chore/AnimOrChoreValues.h"

#include "chore/Chore.h"

template class KeyframedValue<AnimOrChore>;
template class CompressedKeys<AnimOrChore>;
template class SingleValue<AnimOrChore>;
