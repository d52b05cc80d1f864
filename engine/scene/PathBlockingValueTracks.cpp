// The compressed-key and single-value tracks of path information, compiled once beside the key type: a segment
// gives its nearer key, as the keyframed track's math in PathBlockingValue.h says.
#include "animation/CompressedKeys.h"
#include "animation/SingleValue.h"
#include "reflection/MetaStartupRegistration.h"
#include "scene/PathBlockingValue.h"

template class CompressedKeys<CompressedPathBlockingValue::CompressedPathInfoKey>;
template class SingleValue<CompressedPathBlockingValue::CompressedPathInfoKey>;

// The start-up list of value tracks (core/MetaInitializeValues.cpp) registers these through their stored names.
VH_DEFINE_STARTUP_REGISTRATION(CompressedKeys<CompressedPathBlockingValue::CompressedPathInfoKey>)
VH_DEFINE_STARTUP_REGISTRATION(SingleValue<CompressedPathBlockingValue::CompressedPathInfoKey>)
