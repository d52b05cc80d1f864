#include "animation/CompressedKeys.h"

#include "animation/SingleValue.h"
#include "foundation/math/Transform.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

// The value types below this folder; a type of a higher folder instantiates its tracks beside itself.
static_assert(sizeof(Color) == 16 && sizeof(float) == 4 && sizeof(bool) == 1, "the data buffer holds these values as stored sizes");
static_assert(sizeof(Quaternion) == 16 && sizeof(Vector3) == 12 && sizeof(Polar) == 12 && sizeof(int) == 4,
              "the data buffer holds these values as stored sizes");

template class CompressedKeys<float>;
template class CompressedKeys<bool>;
template class CompressedKeys<Color>;
template class CompressedKeys<int>;
template class CompressedKeys<unsigned long long>;
template class CompressedKeys<Quaternion>;
template class CompressedKeys<Vector3>;
template class CompressedKeys<Polar>;
template class CompressedKeys<Transform>;
template class CompressedKeys<Symbol>;
template class CompressedKeys<String>;

template class SingleValue<float>;
template class SingleValue<bool>;
template class SingleValue<Color>;
template class SingleValue<int>;
template class SingleValue<unsigned long long>;
template class SingleValue<Quaternion>;
template class SingleValue<Vector3>;
template class SingleValue<Polar>;
template class SingleValue<Transform>;
template class SingleValue<Symbol>;
template class SingleValue<String>;
