// The keyframed, compressed-key and single-value tracks of phoneme keys, compiled once beside the key type: a Knot segment
// holds its earlier key, a spline segment gives the neutral key (PhonemeKeyAnimation.h).
#include "acting/PhonemeKeyAnimation.h"
#include "animation/CompressedKeys.h"
#include "animation/SingleValue.h"
#include "reflection/MetaStartupRegistration.h"

template class KeyframedValue<PhonemeKey>;
template class CompressedKeys<PhonemeKey>;
template class SingleValue<PhonemeKey>;

// The start-up list of value tracks (core/MetaInitializeValues.cpp) registers the keyframed track through its
// stored name.
VH_DEFINE_STARTUP_REGISTRATION(KeyframedValue<PhonemeKey>)
