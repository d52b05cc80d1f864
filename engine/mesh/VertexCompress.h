#pragma once
// Compressed vertex-animation keys: the decoders that turn a bit-packed key of positions or normals into
// three-float vertices, their quantisation primitives and the encoder of a range code. docs/mesh.md,
// "Compressed vertex keys".
//
// A key is a stream header (code widths and the range bounds) and then blocks, each with its own range and
// widths, that code every vertex as a small delta from the previous vertex of the key (absolute forms) or
// from the same vertex of the previous key (relative forms).
//
// The decoders answer 1 once `count` vertices are written. A stream that ends early, names a code width above
// 32, or yields no vertex in two blocks in a row answers 0: the vertices not decoded are written as the base
// vertex (relative forms) or zero (absolute forms), so the output is always defined.

#include <cstdint>

#include "foundation/math/Vector.h"
#include "foundation/math/Vector2I.h"
#include "foundation/math/Vector3I.h"

class BitBuffer;

// The delta of an n-bit code over [-r, r]: (code & (2^n - 1)) / (2^n - 1) * 2r - r; 0 for n <= 0. n above 32
// reads as 32.
float VertexDeltaValue(uint32_t code, int n, float r);
// The value of an n-bit range code over [min, max]: the top code gives max, 0 gives min, others the linear
// step clamped into [min, max].
float DecompressBounds(uint32_t code, int n, float min, float max);
// The smallest code whose decoded value is not below `value` (searching up from the truncated estimate); for a
// value in [min, max], DecompressBounds of it is at least the value.
uint32_t CompressBounds(float value, int n, float min, float max);
Vector3 DecompressDelta(const Vector3I& codes, const int* bits, float r);
Vector2 DecompressDelta(const Vector2I& codes, const int* bits, float r);

// dst receives three floats per vertex at dst + i * stride; base holds the previous key's vertices at
// base + i * baseStride.
int VertexDecompressPosition(char* dst, int count, int stride, BitBuffer& bits);
int VertexDecompressPositionRelative(char* dst, const char* base, int count, int stride, int baseStride,
                                     BitBuffer& bits);
int VertexDecompressNormal(char* dst, int count, int stride, BitBuffer& bits);
int VertexDecompressNormalRelative(char* dst, const char* base, int count, int stride, int baseStride, BitBuffer& bits);
