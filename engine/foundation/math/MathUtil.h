#pragma once

#include <cstdint>

#include "foundation/math/Vector.h"

// Real roots of a x^2 + b x + c = 0: false (outputs untouched) unless there are two distinct ones.
bool QuadraticSolver(float a, float b, float c, float& x1, float& x2);
// Real roots of c3 x^3 + c2 x^2 + c1 x + c0 = 0 (c3 != 0); unused outputs are set to 0.
int CubicSolver(float c0, float c1, float c2, float c3, float& r1, float& r2, float& r3);

// Directions of growing u (tangent) and growing v (bitangent) over a textured triangle; both zero
// when the texture mapping is degenerate.
void GetTangentBinorm(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& t0,
                      const Vector2& t1, const Vector2& t2, Vector3& tangent, Vector3& bitangent);
// The direction of growing v.
Vector3 GetTangent1(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& t0,
                    const Vector2& t1, const Vector2& t2);
// The direction of growing u.
Vector3 GetTangent2(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& t0,
                    const Vector2& t1, const Vector2& t2);

// Scalar quantisation into a bits-wide field over [min(lo, hi), max(lo, hi)].
uint32_t Compress(float value, int bits, float lo, float hi);
float Decompress(uint32_t code, int bits, float lo, float hi);

// A 16-bit two's-complement fixed-point value with fractionBits fraction bits.
float Fixed16ToFloat(uint32_t value, uint32_t fractionBits);

// (azimuth atan2(y, x), angle from +Z) of a unit normal, and back.
Vector2 NormalToSpherical(const Vector3& n);
Vector3 SphericalToNormal(const Vector2& s);
// Number of NaN normals NormalToSpherical has met (it counts the first 50).
int NormalToSphericalNaNCount();

// IEEE 754 binary16 with round-to-nearest-even; overflow gives infinity, NaN stays NaN.
uint16_t FloatToHalf(float value);
float HalfToFloat(uint16_t value);
