#pragma once

#include <cstdint>

#include "reflection/MetaForward.h"

// Storing keyframed values, and the bounds code of the compressed key streams.
//
// KeyFramedValueSerializerAsync is the SerializeAsync (74) of every KeyframedValue<T> (declared in
// KeyframedValue.h). Writing goes through the generic member-wise serializer. Reading a binary stream whose
// version record of the value's type equals the compiled one parses that same layout directly: name, flags,
// both bounds, then the keys, computing each key's reciprocal interval on the way and keeping the stored
// tangent modes. Any other read (a JSON stream, another layout version) runs the generic serializer and then
// the value's Update(), and answers the generic serializer's result.
//
// The direct read refuses damage instead of trusting it: a key count that the bytes left cannot hold is a
// failure (0) before anything is allocated; 3 means the keys could not be allocated; the read stops at the
// first key that the stream cannot deliver (the value keeps only the keys read before it, and the result is
// 0). Stream errors are recorded in the stream.

// The code of a bound: the first code from the truncated estimate value / range * (2^bits - 1) upward whose
// decoded bound (DecompressBounds) is not below value, never above 2^bits - 1. Arithmetic in 32-bit floats;
// bits outside 0..32 are clamped to it.
uint32_t CompressBounds(float value, int bits, float range);

// The bound of a code: range for the all-ones code, 0 for code 0, else code * range / (2^bits - 1) kept
// within 0 .. range. bits outside 0..32 are clamped to it.
float DecompressBounds(uint32_t code, int bits, float range);
