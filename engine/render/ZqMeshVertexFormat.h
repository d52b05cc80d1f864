#pragma once
// Vertex formats as the mesh code writes them: conversion of float vectors into each stored format, the byte
// swap of one stored component group, the table of mesh vertex streams (stream number -> attribute and
// index) and the on-screen size of a bounding sphere for level-of-detail choice. docs/render-vertex.md.
#include <cstdint>

#include "render/GFXPlatform.h"

// The byte order of stored vertex data.
enum ZqMeshEndianType : int32_t {
    eZqMeshEndian_Little = 0,
    eZqMeshEndian_Big = 1,
    eZqMeshEndian_BigWordSwapped = 2,  // big-endian; four 8-bit components swap as one 32-bit word
};

// A mesh vertex stream, 0-31: one vertex attribute of a mesh (meshes record theirs as a bit set).
using ZqMeshVertexStream = int32_t;
constexpr int kZqMeshVertexStreamCount = 32;

struct ZqMeshVertexStreamDesc {
    GFXPlatformVertexAttribute mAttribute = GFXPlatformVertexAttribute(-1);
    uint32_t mAttributeIndex = 0;
};

// What GetPixelSize needs per view: 1 / distance, 1 / tan(field of view / 2), the viewport size in pixels.
struct ZqMeshPixelSizeParams {
    float mInvDistance = 0.0f;
    float mInvTanHalfFov = 0.0f;
    float mPixels = 0.0f;
};

namespace ZqMeshUtil {
// Writes one component group of `format` at `dst`, converted from value[0..3] (x, y, z, w): floats are copied,
// half formats take binary16, integer formats truncate toward zero after clamping (normalized ones multiply by
// 32767, 65535, 127 or 255 first), 26 packs three signed normalized components as 11/11/10 bits. Formats 6-13
// (32-bit integers) and values outside 0-26 write nothing.
void ConvertVertexFromFloat(void* dst, const float* value, GFXPlatformVertexFormat format);
// Converts `count` values (four floats each), value i into dst + offset + i * stride.
void ConvertVertexStreamFromFloat(void* dst, const float* values, unsigned count, GFXPlatformVertexFormat format,
                                  unsigned stride, unsigned offset);
// Reverses the byte order of one stored component group in place: a packed word, or four 8-bit components
// of endian type 2, as one 32-bit word; otherwise each of `count` 32-bit or 16-bit words; 8-bit data stays.
void EndianSwapVertex(void* data, unsigned count, GFXPlatformVertexSizeType sizeType, ZqMeshEndianType endian);
// 2 for the Xbox platform (4), else 1 when the platform is big-endian, else 0.
ZqMeshEndianType GetEndianTypeForPlatform(int platformType);
// Whether a platform type stores big-endian data; the platform object fills it (render stands below it).
// Null: every platform counts as little-endian.
inline bool (*spIsPlatformBigEndian)(int platformType) = nullptr;

// Fills the stream table and the two stream sets (before: every stream none, the sets 0), and installs the
// mesh-buffer kinds of the frame update list's and the dynamic geometry's services. Shutdown puts the
// services back to their defaults; the table stays.
void Initialize();
void Shutdown();
// The stream-table half of Initialize.
void InitializeVertexStreams();
// The stream's row; none (-1, 0) for a stream outside 0-31.
ZqMeshVertexStreamDesc GetVertexStreamDesc(ZqMeshVertexStream stream);
uint32_t GetColorStreams();     // streams 20, 21: 0x300000
uint32_t GetTexCoordStreams();  // streams 28-31: 0xF0000000
// The lowest stream whose row is (attribute, index), or -1.
ZqMeshVertexStream FindMeshVertexStream(GFXPlatformVertexAttribute attribute, unsigned index);

// `fieldOfView` in radians.
void GetPixelSizeParams(ZqMeshPixelSizeParams& params, float distance, float fieldOfView, int pixels);
// The on-screen size in pixels of a sphere of `radius`: the viewport size once radius / distance reaches
// 0.999, else pixels / tan(fov / 2) * tan(asin(max(radius / distance, 0))).
float GetPixelSize(float radius, const ZqMeshPixelSizeParams& params);
float GetPixelSize(float radius, float distance, float fieldOfView, int pixels);
}  // namespace ZqMeshUtil
