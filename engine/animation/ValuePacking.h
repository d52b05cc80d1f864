#pragma once

#include <cstdint>

#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"

// Fixed-width packings of rotations and vectors: the sample formats of compressed skeleton poses.
//
// Each component is normalized to 0 .. 1 (over -1 .. 1 for the 64-bit rotation, over the minimum m and
// range r otherwise) and quantized to its field's width; a value at or past the top of its range gives the
// field's maximum, one below the bottom (or not a number, as from a range of 0) gives 0.
//
// Field layouts: the 32-bit forms hold x in bits 0-9, y in bits 10-20 and z in bits 21-31. The 64-bit forms
// hold 20-bit x and 22-bit y and z split over two 32-bit words with that same layout, low word in the low
// half of the result: the low word holds the low-order bits of each code (x bits 0-9, y and z bits 0-10),
// the high word the high-order bits. The 16-bit form holds x in bits 0-4, y in bits 5-9 and z in 10-15.
//
// Rotations keep x, y and z only; the decoder rebuilds w >= 0 from the unit length. The 64-bit rotation
// encoder stores -q for a rotation with w < 0 (the same rotation).

uint64_t Quaternion_Compress64(const Quaternion& q);
Quaternion Quaternion_Decompress64(uint64_t code);
uint32_t Quaternion_Compress32(const Quaternion& q, const Vector3& minimum, const Vector3& range);
Quaternion Quaternion_Decompress32(uint32_t code, const Vector3& minimum, const Vector3& range);

uint64_t Vector3_Compress64(const Vector3& v, const Vector3& minimum, const Vector3& range);
Vector3 Vector3_Decompress64(uint64_t code, const Vector3& minimum, const Vector3& range);
uint32_t Vector3_Compress32(const Vector3& v, const Vector3& minimum, const Vector3& range);
Vector3 Vector3_Decompress32(uint32_t code, const Vector3& minimum, const Vector3& range);
uint16_t Vector3_Compress16(const Vector3& v, const Vector3& minimum, const Vector3& range);
Vector3 Vector3_Decompress16(uint16_t code, const Vector3& minimum, const Vector3& range);
