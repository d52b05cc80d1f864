#include "scene/LocationInfoAnimation.h"

template class CompressedKeys<LocationInfo>;
template class SingleValue<LocationInfo>;
