// The compressed-key and single-value tracks of phoneme keys, compiled once beside the key type: a Knot segment
// holds its earlier key, a spline segment gives the neutral key (PhonemeKeyAnimation.h).
#include "acting/PhonemeKeyAnimation.h"
#include "animation/CompressedKeys.h"
#include "animation/SingleValue.h"

template class CompressedKeys<PhonemeKey>;
template class SingleValue<PhonemeKey>;
